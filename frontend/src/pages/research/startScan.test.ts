import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../../i18n";
import { setShellBridge } from "../../shell";
import { createFakeShell, type FakeShell } from "../../shell/fake";
import { beginScanSession, openedScanResults, requestScanStop, resetScanModule, scanSession, subscribeScanEvents } from "../../stores/scanSession";
import { resetSettingsCache, saveSettings, DEFAULT_SETTINGS } from "../../stores/settings";
import { NO_AI_ENDPOINT, SCAN_ID_WAIT_MS, startScan, validateScan, type ScanFormValues } from "./startScan";

const values = (v: Partial<ScanFormValues> = {}): ScanFormValues => ({
  mode: "idea",
  ideaText: "  A sleep app  ",
  keywordsText: "",
  languages: ["en", "de"],
  maxKeywords: 10,
  projectId: 3,
  ...v,
});

describe("validateScan", () => {
  it.each([
    [{ mode: "keywords", keywordsText: " , \n" }, "x", "research.enterKeywordError"],
    [{ mode: "idea", ideaText: "  " }, "x", "research.enterIdeaError"],
    [{ mode: "url", ideaText: "" }, "x", "research.enterIdeaError"],
    [{ languages: [] }, "x", "research.selectLanguageError"],
    [{}, "", "research.configureAiError"],
    [{ mode: "url", ideaText: "https://x" }, "", "research.configureAiError"],
    // A keyword scan seeds nothing through the AI.
    [{ mode: "keywords", keywordsText: "a" }, "", null],
    [{}, "http://ai", null],
  ] as const)("%j with base %j", (v, base, out) => {
    expect(validateScan(values(v as Partial<ScanFormValues>), base)).toBe(out);
  });
});

describe("startScan", () => {
  let shell: FakeShell;
  const navigate = vi.fn();
  const t = (key: string) => translate("en", key);

  beforeEach(async () => {
    vi.useFakeTimers();
    shell = createFakeShell();
    setShellBridge(shell);
    resetScanModule();
    resetSettingsCache();
    shell.handlers.set("cmd_save_api_key", () => null);
    await saveSettings({ ...DEFAULT_SETTINGS, apiBaseUrl: "", modelName: "" });
    subscribeScanEvents();
    navigate.mockReset();
  });
  afterEach(() => {
    vi.useRealTimers();
    setShellBridge(null);
  });

  it("sends a keyword scan without an AI endpoint, follows the id and keeps the outcome", async () => {
    let finish!: (v: unknown) => void;
    shell.handlers.set("cmd_start_poc_scan", () => new Promise((resolve) => (finish = resolve)));
    shell.handlers.set("plugin:notification|is_permission_granted", () => true);
    shell.handlers.set("plugin:notification|notify", () => null);
    const run = startScan(values({ mode: "keywords", keywordsText: "b\na,b\nc\nd" }), { t, navigate });
    await vi.advanceTimersByTimeAsync(50);
    expect(scanSession.running()).toBe(true);
    expect(scanSession.appIdea()).toBe("Custom keywords: b, a, c...");
    const sent = shell.calls.find((c) => c.command === "cmd_start_poc_scan")!.args;
    expect(sent).toMatchObject({
      idea: "Custom keywords: b, a, c...",
      languages: ["en", "de"],
      aiConfig: { api_base_url: NO_AI_ENDPOINT, api_key: null, model_name: "unused" },
      maxKeywords: 10,
      customKeywords: ["b", "a", "c", "d"],
      chromePath: null,
      headless: true,
      projectId: 3,
    });
    expect(sent).not.toHaveProperty("store");

    shell.emit("scan-id", 42);
    await vi.advanceTimersByTimeAsync(20);
    expect(navigate).toHaveBeenCalledWith("/scan/42");

    // Two keywords, each in both stores: four results, two keywords found.
    finish({
      scan_id: 42,
      results: [
        { language: "en", english_keyword: "b", store: "Google Play", opportunity_score: 12 },
        { language: "en", english_keyword: "b", store: "App Store", opportunity_score: 80 },
        { language: "de", english_keyword: "b", store: "Google Play", opportunity_score: 30 },
        { language: "de", english_keyword: "b", store: "App Store", opportunity_score: 31 },
      ],
    });
    await run;
    await vi.advanceTimersByTimeAsync(0);
    expect(openedScanResults()).toHaveLength(4);
    expect(scanSession.running()).toBe(false);
    const note = shell.calls.find((c) => c.command === "plugin:notification|notify")!.args;
    expect(note).toEqual({ title: "Scan Complete", body: "Found 2 results. Top score: 80%" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(scanSession.status()).toBe("done");
  });

  it("goes to the live page after 10 s without an id, and a failure marks the scan failed", async () => {
    shell.failures.set("cmd_start_poc_scan", "AI endpoint unreachable");
    shell.handlers.set("plugin:notification|is_permission_granted", () => false);
    shell.handlers.set("plugin:notification|request_permission", () => "denied");
    await saveSettings({ ...DEFAULT_SETTINGS, apiBaseUrl: "http://ai" });
    const run = startScan(values(), { t, navigate });
    await vi.advanceTimersByTimeAsync(SCAN_ID_WAIT_MS - 100);
    expect(navigate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    await run;
    await vi.advanceTimersByTimeAsync(0);
    expect(navigate).toHaveBeenCalledWith("/scan/live");
    expect(shell.calls.find((c) => c.command === "cmd_start_poc_scan")!.args.idea).toBe("A sleep app");
    expect(scanSession.status()).toBe("error");
    expect(scanSession.logLines().at(-1)).toBe("Error: AI endpoint unreachable");
    expect(shell.calls.some((c) => c.command === "plugin:notification|notify")).toBe(false);
  });

  it("a stopped scan is said to be stopped, with what it kept, never complete", async () => {
    let finish!: (v: unknown) => void;
    shell.handlers.set("cmd_start_poc_scan", () => new Promise((resolve) => (finish = resolve)));
    shell.handlers.set("cmd_stop_scan", () => null);
    shell.handlers.set("plugin:notification|is_permission_granted", () => true);
    shell.handlers.set("plugin:notification|notify", () => null);
    await saveSettings({ ...DEFAULT_SETTINGS, apiBaseUrl: "http://ai" });
    const run = startScan(values(), { t, navigate });
    shell.emit("scan-id", 7);
    await vi.advanceTimersByTimeAsync(20);
    requestScanStop();
    // The back end answers a stop with what it kept, as it answers a finished scan.
    // Three results of two keywords: the keywords are what was kept, as the history counts.
    finish({
      scan_id: 7,
      results: [
        { language: "en", english_keyword: "a", store: "Google Play", opportunity_score: 50 },
        { language: "en", english_keyword: "a", store: "App Store", opportunity_score: 20 },
        { language: "en", english_keyword: "b", store: "Google Play", opportunity_score: 40 },
      ],
    });
    await run;
    await vi.advanceTimersByTimeAsync(2000);
    expect(scanSession.status()).toBe("stopped");
    expect(scanSession.stopOutcome()).toEqual({ kept: 2, scanId: 7 });
    const note = shell.calls.find((c) => c.command === "plugin:notification|notify")!.args;
    expect(note).toEqual({ title: "Scan Stopped", body: "Stopped by user. 2 results kept (saved as #7)." });
    expect(openedScanResults()).toHaveLength(3);
  });

  it("a stop while the page was read ends as stopped with nothing kept", async () => {
    let finish!: (v: unknown) => void;
    shell.handlers.set("cmd_start_poc_scan", () => new Promise((resolve) => (finish = resolve)));
    shell.handlers.set("plugin:notification|is_permission_granted", () => true);
    shell.handlers.set("plugin:notification|notify", () => null);
    await saveSettings({ ...DEFAULT_SETTINGS, apiBaseUrl: "http://ai" });
    const run = startScan(values({ mode: "url", ideaText: "https://example.com" }), { t, navigate });
    await vi.advanceTimersByTimeAsync(20);
    shell.emit("scan-progress", { step: "stopped", message: "Scan stopped by user.", progress: 0.05 });
    finish({ scan_id: 0, results: [] });
    await vi.advanceTimersByTimeAsync(SCAN_ID_WAIT_MS);
    await run;
    expect(scanSession.status()).toBe("stopped");
    const note = shell.calls.find((c) => c.command === "plugin:notification|notify")!.args;
    expect(note).toEqual({ title: "Scan Stopped", body: "Stopped by user. No results were kept." });
  });

  it("a failure keeps its reason for the page", async () => {
    shell.failures.set("cmd_start_poc_scan", "Pre-scan check failed: AI endpoint unreachable. Connection failed: refused");
    await saveSettings({ ...DEFAULT_SETTINGS, apiBaseUrl: "http://ai" });
    const run = startScan(values(), { t, navigate });
    await vi.advanceTimersByTimeAsync(SCAN_ID_WAIT_MS);
    await run;
    expect(scanSession.status()).toBe("error");
    expect(scanSession.failure()).toBe("Pre-scan check failed: AI endpoint unreachable. Connection failed: refused");
  });

  it("refuses while a scan runs and leaves that scan alone", async () => {
    await saveSettings({ ...DEFAULT_SETTINGS, apiBaseUrl: "http://ai" });
    beginScanSession();
    shell.emit("scan-id", 5);
    await startScan(values(), { t, navigate });
    expect(shell.calls.some((c) => c.command === "cmd_start_poc_scan")).toBe(false);
    expect(scanSession.status()).toBe("running");
    expect(scanSession.scanId()).toBe(5);
  });

  it("refuses without a language and sends nothing", async () => {
    await startScan(values({ languages: [] }), { t, navigate });
    expect(shell.calls.some((c) => c.command === "cmd_start_poc_scan")).toBe(false);
    expect(scanSession.status()).toBe("idle");
  });
});
