import { describe, expect, it } from "vitest";
import { createComponent, render } from "solid-js/web";
import { Toaster } from "solid-toast";
import { isNavActive } from "./navigation";
import { SHORTCUTS, isMacPlatform, shortcutFor, type KeyInput } from "./shortcuts";
import { needsOnboarding } from "./onboarding";
import { announcePageRestore, restoreNotice } from "./pageRestore";

describe("sidebar active rules", () => {
  it.each([
    ["/", "/", true],
    ["/", "/settings", false],
    ["/", "/scan/3", false],
    ["/screenshots", "/screenshots", true],
    ["/screenshots", "/screenshot-sets", true],
    ["/screenshots", "/screenshot-builder/7", true],
    ["/listings", "/listings/12", true],
    ["/listings", "/listing-builder", true],
    ["/insights", "/insights", true],
    ["/insights", "/competitors", false],
    ["/settings", "/settings", true],
  ])("%s on %s -> %s", (item, path, active) => {
    expect(isNavActive(item, path)).toBe(active);
  });

  it("no item is active on an unknown page", () => {
    for (const item of ["/", "/insights", "/competitors", "/listings", "/screenshots", "/settings"]) {
      expect(isNavActive(item, "/no/such/page")).toBe(false);
    }
  });
});

describe("shortcuts", () => {
  // A real key press: dispatched to the element that has the focus and caught as the page's
  // listener would catch it, so where it went comes from the event itself.
  const press = (k: string, mods: KeyboardEventInit = {}, where: "page" | "input" | "textarea" = "page"): KeyInput => {
    const target: HTMLElement = where === "page" ? document.body : document.createElement(where);
    if (target !== document.body) document.body.append(target);
    let caught: KeyboardEvent | null = null;
    const grab = (e: KeyboardEvent) => (caught = e);
    document.addEventListener("keydown", grab);
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...mods }));
    document.removeEventListener("keydown", grab);
    if (target !== document.body) target.remove();
    if (caught === null) throw new Error("the key press never reached the page");
    return caught;
  };

  it("lists five entries in order", () => {
    expect(SHORTCUTS.map((s) => s.key)).toEqual(["1", "2", "3", "4", "/"]);
  });

  it("recognises a Mac by its platform name", () => {
    expect(isMacPlatform("MacIntel")).toBe(true);
    expect(isMacPlatform("Linux x86_64")).toBe(false);
  });

  it.each([
    ["Ctrl+3 outside a field", () => press("3", { ctrlKey: true }), false, false, { kind: "navigate", path: "/listing-builder" }],
    ["Ctrl+3 in an input", () => press("3", { ctrlKey: true }, "input"), false, false, null],
    ["Ctrl+1 in a textarea", () => press("1", { ctrlKey: true }, "textarea"), false, false, null],
    ["Ctrl+/ in an input toggles", () => press("/", { ctrlKey: true }, "input"), false, false, { kind: "toggle" }],
    ["Cmd+/ on a Mac", () => press("/", { metaKey: true }), true, false, { kind: "toggle" }],
    ["Cmd+2 elsewhere does nothing", () => press("2", { metaKey: true }), false, false, null],
    ["Cmd+2 on a Mac", () => press("2", { metaKey: true }), true, false, { kind: "navigate", path: "/insights" }],
    ["Escape while open", () => press("Escape"), false, true, { kind: "close" }],
    ["Escape while closed", () => press("Escape"), false, false, null],
    ["a plain digit", () => press("1"), false, false, null],
    ["Ctrl+5", () => press("5", { ctrlKey: true }), false, false, null],
  ] as [string, () => KeyInput, boolean, boolean, unknown][])("%s", (_name, input, mac, open, action) => {
    expect(shortcutFor(input(), mac, open)).toEqual(action);
  });
});

describe("needsOnboarding", () => {
  const storage = (items: Record<string, string>) => ({ getItem: (k: string) => items[k] ?? null });
  it.each([
    [{}, true],
    [{ "kavrel-onboarded": "1" }, false],
    [{ "kavrel-onboarded": "0" }, true],
    [{ "kavrel-settings": JSON.stringify({ apiBaseUrl: "http://localhost:11434/v1" }) }, false],
    [{ "kavrel-settings": JSON.stringify({ apiBaseUrl: "" }) }, true],
    [{ "kavrel-settings": "{not json" }, true],
    [{ "kavrel-settings": "null" }, true],
  ])("%j -> %s", (items, expected) => {
    expect(needsOnboarding(storage(items))).toBe(expected);
  });
});

describe("page restore notice", () => {
  it.each([
    ["crashed", "The page stopped unexpectedly and was reloaded. Unsaved changes may be lost."],
    ["memory-limit", "The page ran out of memory and was reloaded. Unsaved changes may be lost."],
    [undefined, null],
    ["", null],
    [3, null],
  ])("%s -> %s", (reason, text) => {
    expect(restoreNotice(reason)).toBe(text);
  });

  it("is announced once: the window's mark is taken off the page and the notice is shown", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const dispose = render(() => createComponent(Toaster, {}), host);
    const notice = "The page stopped unexpectedly and was reloaded. Unsaved changes may be lost.";
    const timesShown = () => (host.textContent ?? "").split(notice).length - 1;
    try {
      window.__KAVREL_PAGE_RESTORED__ = "crashed";
      announcePageRestore();
      expect(window.__KAVREL_PAGE_RESTORED__).toBeUndefined();
      expect(document.documentElement.dataset.pageRestored).toBe("crashed");
      expect(timesShown()).toBe(1);
      delete document.documentElement.dataset.pageRestored;
      announcePageRestore();
      expect(document.documentElement.dataset.pageRestored).toBeUndefined();
      expect(timesShown()).toBe(1);
    } finally {
      dispose();
      host.remove();
    }
  });
});
