// What the window says about the state of its scan, in the whole application against the
// in-memory shell: a failure's reason stays on the scan page, a stop reads as a stop, and the
// history follows the scan's start and end without a reload.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../../shell/fake";
import { setShellBridge } from "../../shell";
import { FINISH_GRACE_MS, beginScanSession, finishScanSession, requestScanStop, scanSession, subscribeScanEvents } from "../../stores/scanSession";
import { renderAppAt, resetAppState, until } from "../../testing/app";

let shell: FakeShell;
let dispose: () => void = () => {};

const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const buttonsIn = (selector: string) => [...document.querySelectorAll<HTMLButtonElement>(`${selector} button`)];

function open(path: string) {
  dispose = renderAppAt(path).dispose;
}

// jsdom has no Web Animations; the toasts only need the call to exist.
if (typeof Element.prototype.animate !== "function") {
  Element.prototype.animate = function () {
    return {} as Animation;
  };
}

beforeEach(() => {
  resetAppState();
  localStorage.setItem("kavrel-onboarded", "1");
  shell = createFakeShell();
  shell.files.set("settings.json", new Map<string, unknown>([["apiBaseUrl", "http://127.0.0.1:9/v1"], ["modelName", "m"]]));
  shell.handlers.set("cmd_get_api_key", () => null);
  shell.handlers.set("cmd_get_projects", () => []);
  shell.handlers.set("cmd_detect_chrome", () => "/usr/bin/chromium");
  shell.handlers.set("cmd_get_favorites", () => []);
  shell.handlers.set("cmd_list_cli_clients", () => []);
  shell.handlers.set("cmd_get_store_credential_status", () => ({ play_store_configured: false, apple_store_configured: false }));
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as never;
  setShellBridge(shell);
  subscribeScanEvents();
});

afterEach(() => {
  dispose();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe("the live scan page", { timeout: 30_000 }, () => {
  it("keeps a failure's reason, and for the AI connection leads to its settings", async () => {
    const reason = "Pre-scan check failed: AI endpoint unreachable. Connection failed: Couldn't connect to server";
    beginScanSession();
    finishScanSession(false, reason);
    open("/scan/live");
    await until(() => $("[data-scan-failure]") !== null, "the failure box");
    expect($("[data-live-title]")!.textContent).toBe("Scan Failed");
    expect($("[data-scan-failure]")!.textContent).toContain(reason);
    buttonsIn("[data-connection-settings]")[0].click();
    await until(() => $('[data-page="SettingsPage"]') !== null, "the settings page");
    expect(window.location.pathname).toBe("/settings");
  });

  it("names other reasons without the way to the settings", async () => {
    beginScanSession();
    finishScanSession(false, "Failed to create scan: database is locked");
    open("/scan/live");
    await until(() => $("[data-scan-failure]") !== null, "the failure box");
    expect($("[data-scan-failure]")!.textContent).toBe("Failed to create scan: database is locked");
    expect($("[data-connection-settings]")).toBeNull();
  });

  it("says stopped, with what was kept, once the user's stop has ended the scan", async () => {
    shell.handlers.set("cmd_stop_scan", () => null);
    beginScanSession();
    shell.emit("scan-id", 7);
    shell.emit("scan-progress", { step: "scraping", message: "4 total searches: 0 cached, 4 to fetch (3 concurrent)...", progress: 0.16 });
    shell.emit("scan-result", { keyword: "a", english_keyword: "a", translated_keyword: "a", language: "en", store: "Google Play", opportunity_score: 60 });
    open("/scan/live");
    await until(() => buttonsIn("[data-live-view]").some((b) => b.textContent === "Stop Scan"), "the stop button");
    buttonsIn("[data-live-view]").find((b) => b.textContent === "Stop Scan")!.click();
    await until(() => shell.calls.some((c) => c.command === "cmd_stop_scan"), "the stop command");
    // The back end answers the stopped scan with what it kept.
    finishScanSession(true, undefined, { kept: 1, scanId: 7 });
    await until(() => $("[data-live-title]")?.textContent === "Scan Stopped", "the stopped title");
    expect($("[data-live-view]")!.dataset.status).toBe("stopped");
    expect($("[data-scan-stopped]")!.textContent).toBe("Stopped by user. 1 result kept (saved as #7).");
    expect(document.body.textContent).not.toContain("Scan Complete");
    expect(buttonsIn("[data-live-view]").some((b) => b.textContent === "View Results")).toBe(true);
    const states = [...document.querySelectorAll("[data-steps] li")].map((li) => li.getAttribute("data-step-state"));
    expect(states).toEqual(["complete", "idle", "idle", "idle", "idle"]);
  });
});

describe("a scan started right after the last one ended", { timeout: 30_000 }, () => {
  // Each start command answers when the test says; the scans' ids are 1, 2, ...
  const answers: ((outcome: unknown) => void)[] = [];
  const stopButton = () => buttonsIn("[data-live-view]").find((b) => b.textContent === "Stop Scan");

  async function startFromForm(keywords: string) {
    await until(() => $("[data-scan-form]") !== null, "the scan form");
    if ($("[data-scan-form]")!.dataset.expanded !== "true") $("[data-scan-form-toggle]")!.click();
    await until(() => $('[data-scan-form] [data-mode="keywords"]') !== null, "the mode switch");
    $('[data-scan-form] [data-mode="keywords"]')!.click();
    const box = document.querySelector<HTMLTextAreaElement>("[data-scan-form] textarea")!;
    box.value = keywords;
    box.dispatchEvent(new Event("input", { bubbles: true }));
    await until(() => buttonsIn("[data-start-scan]")[0]?.disabled === false, "an enabled Start button");
    buttonsIn("[data-start-scan]")[0].click();
    await until(() => answers.length === shell.calls.filter((c) => c.command === "cmd_start_poc_scan").length && answers.length > 0, "the start command");
  }

  // The last scan's answer comes before the new start (its grace period still runs), or after
  // it (its "done" event had already let the form start again).
  it.each(["before", "after"] as const)("keeps its Stop button when the last scan's answer came %s the new start", async (when) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    answers.length = 0;
    shell.handlers.set("cmd_get_scan_history", () => []);
    shell.handlers.set("cmd_stop_scan", () => null);
    shell.handlers.set("plugin:notification|is_permission_granted", () => false);
    shell.handlers.set("plugin:notification|request_permission", () => "denied");
    shell.handlers.set("cmd_start_poc_scan", () => new Promise((resolve) => answers.push(resolve)));
    open("/");

    await startFromForm("alpha");
    shell.emit("scan-id", 1);
    await until(() => window.location.pathname === "/scan/1", "the first scan's page");
    shell.emit("scan-progress", { step: "done", message: "Scan complete!", progress: 1 });
    const firstOutcome = { scan_id: 1, results: [{ language: "en", english_keyword: "alpha", store: "Google Play", opportunity_score: 40 }] };
    if (when === "before") {
      answers[0](firstOutcome);
      await until(() => document.body.textContent?.includes("Scan complete! Found 1 results") === true, "the first scan's toast");
    }

    $('[data-nav="/"]')!.click();
    await startFromForm("hang-one, hang-two");
    shell.emit("scan-id", 2);
    await until(() => window.location.pathname === "/scan/2", "the new scan's page");
    shell.emit("scan-progress", { step: "scraping", message: "4 total searches: 0 cached, 4 to fetch (3 concurrent)...", progress: 0.16 });
    await until(() => stopButton() !== undefined, "the new scan's Stop button");
    if (when === "after") answers[0](firstOutcome);
    await vi.advanceTimersByTimeAsync(FINISH_GRACE_MS);

    expect(scanSession.status()).toBe("running");
    expect(scanSession.running()).toBe(true);
    expect($("[data-live-title]")!.textContent).toBe("Scanning...");
    expect(buttonsIn("[data-start-scan]")).toEqual([]);
    stopButton()!.click();
    await until(() => shell.calls.some((c) => c.command === "cmd_stop_scan"), "the stop command");
    answers[1]({ scan_id: 2, results: [] });
    await until(() => $("[data-live-title]")?.textContent === "Scan Stopped", "the stopped title");
    expect($("[data-scan-stopped]")!.textContent).toBe("Stopped by user. No results were kept (scan #2).");
  });
});

describe("the scan history", { timeout: 30_000 }, () => {
  const row = (status: string, results: number) => ({
    id: 4,
    timestamp: "2026-12-18 03:00:00",
    app_idea: "A sleep app",
    chosen_languages: "en",
    result_count: results,
    error_count: 0,
    status,
  });

  it("follows a scan's end without a reload, and marks a stopped one", async () => {
    let stored = [row("scanning", 0)];
    shell.handlers.set("cmd_get_scan_history", () => stored);
    beginScanSession();
    shell.emit("scan-id", 4);
    open("/");
    await until(() => $('[data-scan-row="4"]')?.textContent?.includes("Scanning...") === true, "the running row");

    stored = [row("done", 3)];
    requestScanStop();
    finishScanSession(true, undefined, { kept: 3, scanId: 4 });
    await until(() => $('[data-scan-row="4"]')?.textContent?.includes("3 results") === true, "the refreshed row");
    expect($('[data-scan-row="4"]')!.textContent).not.toContain("Scanning...");
    expect($('[data-scan-row="4"]')!.textContent).toContain("View Results");
    expect($('[data-scan-row="4"] [data-scan-stopped]')!.textContent).toBe("Stopped");
  });

  it("reads a stop from the stored row in a fresh session", async () => {
    // Rows as a restarted window reads them: this session stopped nothing.
    const rows = [
      { ...row("error", 0), id: 9, stopped: true }, // stopped before any result
      { ...row("done", 2), id: 8, stopped: true }, // stopped with two kept
      { ...row("error", 0), id: 7, stopped: false }, // failed
      { ...row("done", 3), id: 6, stopped: false }, // finished
      { ...row("error", 0), id: 5 }, // a reply without the mark reads as not stopped
    ];
    shell.handlers.set("cmd_get_scan_history", () => rows);
    expect(scanSession.stoppedScanIds()).toEqual([]);
    open("/");
    await until(() => $('[data-scan-row="5"]') !== null, "the history rows");
    const cases: [id: number, stopped: boolean, failed: boolean][] = [
      [9, true, false],
      [8, true, false],
      [7, false, true],
      [6, false, false],
      [5, false, true],
    ];
    for (const [id, stopped, failed] of cases) {
      const rowEl = $(`[data-scan-row="${id}"]`)!;
      expect(rowEl.querySelector("[data-scan-stopped]")?.textContent ?? null, `row ${id}`).toBe(stopped ? "Stopped" : null);
      expect(rowEl.querySelector(".bg-danger-bg") !== null, `row ${id} failed`).toBe(failed);
    }
  });
});
