// Whether a Chrome-family browser is available for scraping; asked once per page load.
import { createSignal } from "solid-js";
import { invoke } from "../shell";

const [chromeFound, setChromeFound] = createSignal(true);
export { chromeFound };

let asked: Promise<void> | null = null;

export function detectBrowser(): Promise<void> {
  if (asked === null) {
    asked = invoke<string | null>("cmd_detect_chrome").then(
      (path) => {
        setChromeFound(typeof path === "string" && path !== "");
      },
      () => {
        setChromeFound(false);
      },
    );
  }
  return asked;
}

export function resetBrowser(): void {
  asked = null;
  setChromeFound(true);
}
