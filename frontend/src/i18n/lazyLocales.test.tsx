// Languages other than English come in chunks of their own: until one is here the page shows
// English. (A file of its own: the other i18n tests load every language first.)
import { afterEach, expect, it, vi } from "vitest";
import { isLocaleLoaded, loadLocale, translate } from "./index";
import { mountProbe } from "./probe.test-support";

let dispose: () => void = () => {};
afterEach(() => {
  dispose();
  localStorage.clear();
});

it("shows English until a language's texts have loaded, then that language", async () => {
  expect(isLocaleLoaded("en")).toBe(true);
  expect(isLocaleLoaded("ko")).toBe(false);
  expect(translate("ko", "nav.settings")).toBe("Settings");
  localStorage.setItem("kavrel-locale", "ko");
  const host = document.createElement("div");
  document.body.appendChild(host);
  const mounted = mountProbe(host);
  const api = mounted.api;
  dispose = mounted.dispose;
  expect(host.textContent).toBe("Settings");
  expect(api.locale()).toBe("en");
  await vi.waitFor(() => expect(host.textContent).toBe("설정"), { timeout: 60_000 });
  expect(api.locale()).toBe("ko");

  // A later choice wins over an earlier one whose texts arrive after it.
  api.setLocale("vi");
  api.setLocale("ja");
  await vi.waitFor(() => expect(host.textContent).toBe("設定"), { timeout: 60_000 });
  await loadLocale("vi");
  expect(api.locale()).toBe("ja");
  expect(host.textContent).toBe("設定");
  expect(localStorage.getItem("kavrel-locale")).toBe("ja");
  host.remove();
});
