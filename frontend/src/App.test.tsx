import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "./shell/fake";
import { setShellBridge } from "./shell";
import { renderAppAt, resetAppState, until } from "./testing/app";

let shell: FakeShell;
let dispose: () => void = () => {};

function start(path: string) {
  const app = renderAppAt(path);
  dispose = app.dispose;
  return app.host;
}

beforeEach(() => {
  resetAppState();
  shell = createFakeShell();
  shell.handlers.set("cmd_get_api_key", () => null);
  shell.handlers.set("cmd_get_projects", () => []);
  shell.handlers.set("cmd_detect_chrome", () => "/usr/bin/chromium");
  // The routed pages' own loads, answered as for an empty database.
  shell.handlers.set("cmd_get_detailed_scan", () => []);
  shell.handlers.set("cmd_get_analytics", () => ({
    total_scans: 0,
    total_keywords: 0,
    avg_score: 0,
    top_keywords: [],
    score_high: 0,
    score_medium: 0,
    score_low: 0,
    language_dist: [],
  }));
  shell.handlers.set("cmd_get_top_movers", () => []);
  shell.handlers.set("cmd_get_project_competitors", () => []);
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as never;
  setShellBridge(shell);
});
afterEach(() => {
  dispose();
  document.body.textContent = "";
  setShellBridge(null);
});

const ready = () => until(() => document.documentElement.dataset.appReady === "true", "start-up");
const page = () => document.querySelector("[data-page]")?.getAttribute("data-page");

describe("start-up", () => {
  it("loads the theme, then the settings, then follows events, projects and the browser", async () => {
    localStorage.setItem("kavrel-onboarded", "1");
    start("/");
    await ready();
    const order = shell.calls.map((c) => (c.command === "plugin:store|get" ? `get ${c.args.key}` : c.command));
    const at = (name: string) => order.indexOf(name);
    expect(at("get theme")).toBeGreaterThanOrEqual(0);
    expect(at("get theme")).toBeLessThan(at("get apiBaseUrl"));
    expect(at("cmd_get_api_key")).toBeLessThan(at("listen scan-progress"));
    expect(shell.listened).toEqual(["scan-progress", "scan-result", "scan-review-insights", "scan-id", "scan-seed-keywords", "tray-navigate"]);
    expect(at("cmd_get_projects")).toBeGreaterThan(at("listen scan-seed-keywords"));
    expect(at("cmd_detect_chrome")).toBeGreaterThan(at("cmd_get_projects"));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it("opens the first-run dialog on a fresh start", async () => {
    start("/");
    await ready();
    await until(() => document.querySelector("[data-onboarding-step]") !== null, "onboarding");
    expect(document.querySelector("[data-onboarding-step]")?.getAttribute("data-onboarding-step")).toBe("1");
  });
});

describe("routes", () => {
  beforeEach(() => localStorage.setItem("kavrel-onboarded", "1"));

  it.each([
    ["/results/7", "/", "ResearchPage"],
    ["/history", "/", "ResearchPage"],
    ["/listing-builder", "/listings", "ListingsPage"],
    ["/rank-tracker", "/insights", "InsightsPage"],
    ["/favorites", "/", "ResearchPage"],
    ["/screenshot-builder", "/screenshot-builder", "ScreenshotBuilderPage"],
    ["/compare/1/2", "/compare/1/2", "ComparePage"],
    ["/no/such/page", "/no/such/page", "NotFoundPage"],
  ])("%s shows %s without adding history", async (from, to, name) => {
    const before = window.history.length;
    start(from);
    await ready();
    await until(() => window.location.pathname === to && page() === name, `${to} (${name})`);
    expect(window.history.length).toBe(before);
  });

  it("follows tray-navigate once started", async () => {
    start("/");
    await ready();
    shell.emit("tray-navigate", "/screenshots");
    await until(() => page() === "ScreenshotsPage", "screenshots page");
    expect(window.location.pathname).toBe("/screenshots");
    expect(document.querySelector('[data-nav="/screenshots"]')?.getAttribute("aria-current")).toBe("page");
  });

  it("marks no sidebar item on the 404 page", async () => {
    start("/missing");
    await ready();
    await until(() => page() === "NotFoundPage", "404");
    expect(document.querySelector('[aria-current="page"]')).toBeNull();
  });
});

describe("shortcuts in the window", { timeout: 60_000 }, () => {
  it("Ctrl and a digit open a page, but not while the user types in a field", async () => {
    localStorage.setItem("kavrel-onboarded", "1");
    start("/");
    await ready();
    await until(() => page() === "ResearchPage", "the research page");
    const field = document.createElement("input");
    document.querySelector("[data-page]")!.append(field);
    field.focus();
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "4", ctrlKey: true, bubbles: true, cancelable: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(window.location.pathname).toBe("/");
    field.blur();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "4", ctrlKey: true, bubbles: true, cancelable: true }));
    await until(() => window.location.pathname === "/settings", "the settings route");
  });
});

