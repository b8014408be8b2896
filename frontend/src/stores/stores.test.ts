import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fake";
import { setShellBridge } from "../shell";
import { currentProjectId, loadProjects, projects, projectsLoaded, resetProjects, setCurrentProjectId } from "./projects";
import { chromeFound, detectBrowser, resetBrowser } from "./browser";
import {
  FINISH_GRACE_MS,
  appendScanLog,
  beginScanSession,
  currentScanSession,
  finishScanSession,
  requestScanStop,
  stoppedText,
  tryBeginScanSession,
  openedScanResults,
  resetScanModule,
  scanSession,
  setOpenedScanResults,
  subscribeScanEvents,
} from "./scanSession";

let shell: FakeShell;
beforeEach(() => {
  shell = createFakeShell();
  setShellBridge(shell);
  resetProjects();
  resetBrowser();
  resetScanModule();
});
afterEach(() => {
  setShellBridge(null);
  vi.useRealTimers();
});

const project = (id: number) => ({ id, name: `P${id}`, description: "", created_at: "", updated_at: "" });

describe("loadProjects", () => {
  it("loads once and makes the first project current", async () => {
    shell.handlers.set("cmd_get_projects", () => [project(4), project(2)]);
    await loadProjects();
    expect(projects().map((p) => p.id)).toEqual([4, 2]);
    expect(currentProjectId()).toBe(4);
    await loadProjects();
    expect(shell.calls.filter((c) => c.command === "cmd_get_projects")).toHaveLength(1);
  });

  it("a forced reload keeps the current project", async () => {
    shell.handlers.set("cmd_get_projects", () => [project(4)]);
    await loadProjects();
    setCurrentProjectId(9);
    shell.handlers.set("cmd_get_projects", () => [project(4), project(9)]);
    await loadProjects(true);
    expect(projects()).toHaveLength(2);
    expect(currentProjectId()).toBe(9);
  });

  it("with no projects the current project stays 1", async () => {
    shell.handlers.set("cmd_get_projects", () => []);
    await loadProjects();
    expect(currentProjectId()).toBe(1);
    expect(projectsLoaded()).toBe(true);
  });

  it("a failure changes nothing and the next call tries again", async () => {
    shell.failures.set("cmd_get_projects", "database is locked");
    await loadProjects();
    expect(projectsLoaded()).toBe(false);
    expect(currentProjectId()).toBe(1);
    shell.failures.delete("cmd_get_projects");
    shell.handlers.set("cmd_get_projects", () => [project(3)]);
    await loadProjects();
    expect(currentProjectId()).toBe(3);
  });
});

describe("detectBrowser", () => {
  it.each([
    ["/usr/bin/chromium", true],
    ["", false],
    [null, false],
  ])("a reply of %j gives %s", async (reply, found) => {
    shell.handlers.set("cmd_detect_chrome", () => reply);
    await detectBrowser();
    expect(chromeFound()).toBe(found);
  });

  it("a failed check counts as no browser, and it asks once", async () => {
    shell.failures.set("cmd_detect_chrome", "boom");
    await detectBrowser();
    await detectBrowser();
    expect(chromeFound()).toBe(false);
    expect(shell.calls).toHaveLength(1);
  });
});

describe("ScanSession", () => {
  const progress = (step: string, message = step, p = 0.5) => shell.emit("scan-progress", { step, message, progress: p });

  it("subscribes the five events once", () => {
    subscribeScanEvents();
    subscribeScanEvents();
    beginScanSession();
    progress("step1", "Brainstorming...");
    expect(scanSession.logLines()).toEqual(["Brainstorming..."]);
    shell.emit("scan-id", 42);
    shell.emit("scan-seed-keywords", ["sleep", "noise"]);
    shell.emit("scan-review-insights", [{ pain_point: "ads" }]);
    expect(scanSession.scanId()).toBe(42);
    expect(scanSession.seedKeywords()).toEqual(["sleep", "noise"]);
    expect(scanSession.reviewInsights()).toEqual([{ pain_point: "ads" }]);
    expect(scanSession.step()).toBe("step1");
    expect(scanSession.progress()).toBe(0.5);
  });

  it("keeps duplicate results in arrival order", () => {
    subscribeScanEvents();
    const r = { keyword: "white noise", language: "en", store: "App Store", score: 61 };
    shell.emit("scan-result", r);
    shell.emit("scan-result", { ...r, score: 64 });
    expect(scanSession.results().map((x) => x.score)).toEqual([61, 64]);
  });

  it("a done step ends the scan", () => {
    subscribeScanEvents();
    beginScanSession();
    progress("done", "Scan complete.", 1);
    expect(scanSession.status()).toBe("done");
    expect(scanSession.running()).toBe(false);
  });

  it("a stop while a page was read ends the scan as stopped, never as failed or complete", () => {
    vi.useFakeTimers();
    subscribeScanEvents();
    beginScanSession();
    progress("stopped", "Scan stopped.");
    expect(scanSession.status()).toBe("stopped");
    expect(scanSession.running()).toBe(false);
    finishScanSession(true, undefined, { kept: 0, scanId: 0 });
    vi.advanceTimersByTime(FINISH_GRACE_MS);
    expect(scanSession.status()).toBe("stopped");
    expect(scanSession.stopped()).toBe(true);
    expect(scanSession.stopOutcome()).toEqual({ kept: 0, scanId: 0 });
    beginScanSession();
    expect(scanSession.stopped()).toBe(false);
    expect(scanSession.stopOutcome()).toBeNull();
  });

  it("the user's stop makes the command's success a stopped scan with what it kept", () => {
    vi.useFakeTimers();
    subscribeScanEvents();
    beginScanSession();
    shell.emit("scan-id", 9);
    const before = scanSession.scanListVersion();
    requestScanStop();
    finishScanSession(true, undefined, { kept: 3, scanId: 9 });
    vi.advanceTimersByTime(FINISH_GRACE_MS);
    expect(scanSession.status()).toBe("stopped");
    expect(scanSession.stopOutcome()).toEqual({ kept: 3, scanId: 9 });
    expect(scanSession.stoppedScanIds()).toEqual([9]);
    expect(scanSession.scanListVersion()).toBe(before + 1);
    // A scan that finished before the stop arrived is complete.
    beginScanSession();
    requestScanStop();
    progress("done", "Scan complete!", 1);
    finishScanSession(true, undefined, { kept: 2, scanId: 10 });
    expect(scanSession.status()).toBe("done");
    expect(scanSession.stoppedScanIds()).toEqual([9]);
  });

  it.each([
    [{ kept: 3, scanId: 9 }, "Stopped by user. 3 results kept (saved as #9)."],
    [{ kept: 1, scanId: 4 }, "Stopped by user. 1 result kept (saved as #4)."],
    [{ kept: 0, scanId: 4 }, "Stopped by user. No results were kept (scan #4)."],
    [{ kept: 0, scanId: 0 }, "Stopped by user. No results were kept."],
  ])("stoppedText(%j)", (outcome, text) => {
    expect(stoppedText(outcome)).toBe(text);
  });

  it("a second session is refused while a scan runs, and the running one is left alone", () => {
    subscribeScanEvents();
    beginScanSession();
    shell.emit("scan-result", { keyword: "k", language: "en" });
    expect(tryBeginScanSession()).toBe(false);
    expect(scanSession.status()).toBe("running");
    expect(scanSession.results()).toHaveLength(1);
    finishScanSession(false, "boom");
    expect(scanSession.failure()).toBe("boom");
    expect(tryBeginScanSession()).toBe(true);
    expect(scanSession.failure()).toBe("");
  });

  it("a new scan row and a scan's end each change the scan list", () => {
    subscribeScanEvents();
    const start = scanSession.scanListVersion();
    beginScanSession();
    shell.emit("scan-id", 3);
    expect(scanSession.scanListVersion()).toBe(start + 1);
    finishScanSession(false, "x");
    expect(scanSession.scanListVersion()).toBe(start + 2);
  });

  it("a success without a done event becomes done after the grace period", () => {
    vi.useFakeTimers();
    beginScanSession();
    finishScanSession(true);
    expect(scanSession.running()).toBe(false);
    vi.advanceTimersByTime(FINISH_GRACE_MS - 1);
    expect(scanSession.status()).toBe("running");
    vi.advanceTimersByTime(1);
    expect(scanSession.status()).toBe("done");
  });

  it("the last scan's late ending leaves the next scan alone, and only reloads the lists", () => {
    vi.useFakeTimers();
    subscribeScanEvents();
    beginScanSession();
    const first = currentScanSession();
    shell.emit("scan-id", 1);
    progress("done", "Scan complete!", 1);
    // Its answer arms the grace timer; its "done" event already let a new scan begin.
    finishScanSession(true, undefined, { kept: 2, scanId: 1 }, first);
    expect(tryBeginScanSession()).toBe(true);
    expect(currentScanSession()).not.toBe(first);
    shell.emit("scan-id", 2);
    requestScanStop();
    const version = scanSession.scanListVersion();
    vi.advanceTimersByTime(FINISH_GRACE_MS);
    finishScanSession(true, undefined, { kept: 2, scanId: 1 }, first);
    finishScanSession(false, "A scan is already running. Please wait or stop it first.", undefined, first);
    vi.advanceTimersByTime(FINISH_GRACE_MS);
    expect(scanSession.status()).toBe("running");
    expect(scanSession.running()).toBe(true);
    expect(scanSession.stopOutcome()).toBeNull();
    expect(scanSession.failure()).toBe("");
    expect(scanSession.stoppedScanIds()).toEqual([]);
    expect(scanSession.scanListVersion()).toBe(version + 2);
    // Its own answer still ends the new scan.
    finishScanSession(true, undefined, { kept: 0, scanId: 2 });
    expect(scanSession.status()).toBe("stopped");
    expect(scanSession.stoppedScanIds()).toEqual([2]);
  });

  it("an error step alone changes only progress, log and step", () => {
    subscribeScanEvents();
    beginScanSession();
    progress("error", "Chrome launch failed: x. Using raw input.");
    expect(scanSession.status()).toBe("running");
    expect(scanSession.running()).toBe(true);
  });

  it("a failed finish is an error at once, with the message logged", () => {
    beginScanSession();
    finishScanSession(false, "A scan is already running. Please wait or stop it first.");
    expect(scanSession.status()).toBe("error");
    expect(scanSession.logLines()).toEqual(["Error: A scan is already running. Please wait or stop it first."]);
    finishScanSession(false);
    expect(scanSession.logLines()).toHaveLength(1);
  });

  it("begin clears the session but not the opened results", () => {
    subscribeScanEvents();
    shell.emit("scan-id", 5);
    shell.emit("scan-result", { keyword: "k", language: "en" });
    scanSession.setAppIdea("idea");
    appendScanLog("line");
    setOpenedScanResults([{ keyword: "kept", language: "en" }]);
    beginScanSession();
    expect(scanSession.scanId()).toBeNull();
    expect(scanSession.results()).toEqual([]);
    expect(scanSession.appIdea()).toBe("");
    expect(scanSession.logLines()).toEqual([]);
    expect(openedScanResults()).toHaveLength(1);
    expect(scanSession.status()).toBe("running");
  });
});
