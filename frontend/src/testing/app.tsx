// The whole app rendered in jsdom against a fake shell: what the app-level tests share.
import { render } from "solid-js/web";
import App from "../App";
import { resetBrowser } from "../stores/browser";
import { resetProjects } from "../stores/projects";
import { resetScanModule } from "../stores/scanSession";
import { resetSettingsCache } from "../stores/settings";
import { resetTheme } from "../stores/theme";

/** Waits for `check` (polling every 5 ms); generous, because the start-up is a chain of promises. */
export async function until(check: () => boolean, what: string, tries = 6000): Promise<void> {
  for (let i = 0; i < tries; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 5));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Forgets what an earlier test left: the page's storage and every store's state. */
export function resetAppState(): void {
  localStorage.clear();
  resetSettingsCache();
  resetTheme();
  resetProjects();
  resetBrowser();
  resetScanModule();
  delete document.documentElement.dataset.appReady;
}

/** Renders the app at `path` into a new element of the document. */
export function renderAppAt(path: string): { host: HTMLElement; dispose: () => void } {
  window.history.replaceState(null, "", path);
  const host = document.createElement("div");
  document.body.appendChild(host);
  const dispose = render(() => <App />, host);
  return { host, dispose };
}
