import { render } from "solid-js/web";
import App from "./App";
import { loadLocale, storedLocale } from "./i18n/locales";
import { applyTheme, themeSetting } from "./stores/theme";
import "./index.css";

// Paint the first frame in the start theme (dark) instead of flashing the light tokens
// while the stored theme is read.
applyTheme(themeSetting());

// The stored language's texts come in before the first render, so the page never shows
// English first (English itself is already here). Without them it renders in English.
const root = document.getElementById("root");
if (root) {
  void loadLocale(storedLocale())
    .catch(() => undefined)
    .then(() => render(() => <App />, root));
}
