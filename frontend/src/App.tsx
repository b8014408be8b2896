import { Router } from "@solidjs/router";
import AppLayout from "./AppLayout";
import { AppRoutes } from "./routes";

export default function App() {
  return (
    <Router root={AppLayout}>
      <AppRoutes />
    </Router>
  );
}
