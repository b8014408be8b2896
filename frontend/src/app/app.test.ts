import { describe, expect, it } from "vitest";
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
  const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({ key: k, metaKey: false, ctrlKey: false, ...mods });

  it("lists five entries in order", () => {
    expect(SHORTCUTS.map((s) => s.key)).toEqual(["1", "2", "3", "4", "/"]);
  });

  it("recognises a Mac by its platform name", () => {
    expect(isMacPlatform("MacIntel")).toBe(true);
    expect(isMacPlatform("Linux x86_64")).toBe(false);
  });

  it.each([
    ["Ctrl+3 outside a field", key("3", { ctrlKey: true }), false, false, { kind: "navigate", path: "/listing-builder" }],
    ["Ctrl+3 in an input", key("3", { ctrlKey: true, targetTag: "INPUT" }), false, false, null],
    ["Ctrl+1 in a textarea", key("1", { ctrlKey: true, targetTag: "textarea" }), false, false, null],
    ["Ctrl+/ in an input toggles", key("/", { ctrlKey: true, targetTag: "INPUT" }), false, false, { kind: "toggle" }],
    ["Cmd+/ on a Mac", key("/", { metaKey: true }), true, false, { kind: "toggle" }],
    ["Cmd+2 elsewhere does nothing", key("2", { metaKey: true }), false, false, null],
    ["Cmd+2 on a Mac", key("2", { metaKey: true }), true, false, { kind: "navigate", path: "/insights" }],
    ["Escape while open", key("Escape"), false, true, { kind: "close" }],
    ["Escape while closed", key("Escape"), false, false, null],
    ["a plain digit", key("1"), false, false, null],
    ["Ctrl+5", key("5", { ctrlKey: true }), false, false, null],
  ] as [string, KeyInput, boolean, boolean, unknown][])("%s", (_name, input, mac, open, action) => {
    expect(shortcutFor(input, mac, open)).toEqual(action);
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

  it("is announced once: the window's mark is taken off the page", () => {
    window.__KAVREL_PAGE_RESTORED__ = "crashed";
    announcePageRestore();
    expect(window.__KAVREL_PAGE_RESTORED__).toBeUndefined();
    expect(document.documentElement.dataset.pageRestored).toBe("crashed");
    delete document.documentElement.dataset.pageRestored;
    announcePageRestore();
    expect(document.documentElement.dataset.pageRestored).toBeUndefined();
  });
});
