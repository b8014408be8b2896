import { Navigate, Route } from "@solidjs/router";
import ResearchPage from "./pages/ResearchPage";
import NotFoundPage from "./pages/NotFoundPage";

import SettingsPage from "./pages/SettingsPage";
import InsightsPage from "./pages/InsightsPage";
import CompetitorsPage from "./pages/CompetitorsPage";
import ListingsPage from "./pages/ListingsPage";
import ListingDetailPage from "./pages/ListingDetailPage";
import ScreenshotsPage from "./pages/ScreenshotsPage";
import ScreenshotSetsPage from "./pages/ScreenshotSetsPage";
import ScreenshotBuilderPage from "./pages/ScreenshotBuilderPage";
import ScanPage from "./pages/ScanPage";
import ComparePage from "./pages/ComparePage";

// <Navigate> replaces the current history entry, so chained redirects
// ("/results/7" -> "/history" -> "/") leave no entries behind.
const redirect = (href: string) => () => <Navigate href={href} />;

/** Matched in this order; the last entry catches every other path. */
export function AppRoutes() {
  return (
    <>
      <Route path="/" component={ResearchPage} />
      <Route path="/settings" component={SettingsPage} />
      <Route path="/history" component={redirect("/")} />
      <Route path="/insights" component={InsightsPage} />
      <Route path="/competitors" component={CompetitorsPage} />
      <Route path="/listings" component={ListingsPage} />
      <Route path="/listings/:id" component={ListingDetailPage} />
      <Route path="/listing-builder" component={redirect("/listings")} />
      <Route path="/screenshots" component={ScreenshotsPage} />
      <Route path="/screenshot-sets" component={ScreenshotSetsPage} />
      <Route path="/screenshot-builder/:id?" component={ScreenshotBuilderPage} />
      <Route path="/scan/:scanId" component={ScanPage} />
      <Route path="/results/:scanId" component={redirect("/history")} />
      <Route path="/results" component={redirect("/history")} />
      <Route path="/analytics" component={redirect("/insights")} />
      <Route path="/rank-tracker" component={redirect("/insights")} />
      <Route path="/favorites" component={redirect("/history")} />
      <Route path="/compare/:idA/:idB" component={ComparePage} />
      <Route path="/projects" component={redirect("/")} />
      <Route path="*404" component={NotFoundPage} />
    </>
  );
}
