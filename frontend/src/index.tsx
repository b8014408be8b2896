import { render } from "solid-js/web";
import App from "./App";
import { applyTheme, themeSetting } from "./stores/theme";
import "./index.css";

// Paint the first frame in the start theme (dark) instead of flashing the light tokens
// while the stored theme is read.
applyTheme(themeSetting());

const root = document.getElementById("root");
if (root) render(() => <App />, root);
