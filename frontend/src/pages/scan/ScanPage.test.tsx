// The scan page's ways in (a running scan, one just done in this session, a stored scan, a
// stored scan while another runs), answered with the back end's own replies for two stored
// scans of "panda" a day apart (the fixture is checked against the commands by the back end's
// tests). Hand-worked figures: Google Play 58 -> 70 (+12), App Store 78 -> 24 (-54).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setShellBridge } from "../../shell";
import { createFakeShell, type FakeShell } from "../../shell/fake";
import { beginScanSession, subscribeScanEvents } from "../../stores/scanSession";
import replies from "../../testing/backendReplies/twoScans.json";
import { renderAppAt, resetAppState, until } from "../../testing/app";

type Reply = Record<string, unknown>;
const detailed = replies.cmd_get_detailed_scan as Record<string, Reply[]>;
const meta = replies.cmd_get_scan_meta as Record<string, Reply>;

let shell: FakeShell;
let dispose: () => void = () => {};

beforeEach(() => {
  resetAppState();
  localStorage.setItem("kavrel-onboarded", "1");
  shell = createFakeShell();
  shell.handlers.set("cmd_get_api_key", () => null);
  shell.handlers.set("cmd_get_projects", () => []);
  shell.handlers.set("cmd_detect_chrome", () => "/usr/bin/chromium");
  shell.handlers.set("cmd_get_favorites", () => []);
  shell.handlers.set("cmd_get_detailed_scan", (a) => detailed[String(a.scanId)] ?? []);
  shell.handlers.set("cmd_get_scan_meta", (a) => {
    const m = meta[String(a.scanId)];
    if (!m) throw "Query returned no rows";
    return m;
  });
  shell.handlers.set("cmd_get_review_insights", () => replies.cmd_get_review_insights);
  shell.handlers.set("cmd_get_competitor_apps", () => replies.cmd_get_competitor_apps);
  shell.handlers.set("cmd_get_top_movers", () => replies.cmd_get_top_movers);
  shell.handlers.set("cmd_get_keyword_trend", () => replies.cmd_get_keyword_trend);
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as never;
  setShellBridge(shell);
  // Events sent before the page mounts must reach the session, as in the window.
  subscribeScanEvents();
});

afterEach(() => {
  dispose();
  document.body.replaceChildren();
  setShellBridge(null);
});

function open(path: string) {
  const app = renderAppAt(path);
  dispose = app.dispose;
}

const view = () => document.querySelector('[data-page="ScanPage"]')?.getAttribute("data-view");
const row = (key: string) => document.querySelector(`[data-report-row="${key}"]`) as HTMLElement | null;
const cells = (key: string) => [...row(key)!.querySelectorAll(":scope > td")].map((td) => td.textContent?.trim() ?? "");

/** What a report row shows: store scores, best score, its trend mark, volume and difficulty. */
function figures(key: string) {
  const r = row(key)!;
  const mark = r.querySelector("[data-trend-mark]");
  const c = cells(key);
  return {
    gp: c[3],
    as: c[4],
    mark: mark ? { glyph: mark.textContent, title: mark.getAttribute("title") } : null,
    vol: r.querySelector('[data-figure="vol"]')?.textContent,
    diff: r.querySelector('[data-figure="diff"]')?.textContent,
  };
}

const reportShown = () => until(() => view() === "results" && row("en::panda") !== null && row("en::bamboo") !== null, "the report rows");
const detailLoads = () => shell.calls.filter((c) => c.command === "cmd_get_detailed_scan").map((c) => c.args.scanId);

/** A scan's results as the window reports them: first each store's search, then each again once scored. */
function sendLiveResults(scanId: number) {
  const stored = detailed[String(scanId)];
  const unscored = stored.map((r) => {
    const copy = { ...r };
    delete copy.volume_score;
    delete copy.difficulty_score;
    return copy;
  });
  for (const r of unscored) shell.emit("scan-result", r);
  // Scored in the opposite order to the stored list: Google Play's 70 comes last.
  for (const r of [...stored].reverse()) shell.emit("scan-result", r);
}

describe("scan page opening paths", { timeout: 60_000 }, () => {
  it("opens a stored scan whole: seeds, idea, grouped figures and the change since the scan before", async () => {
    open("/scan/2");
    await reportShown();
    expect(detailLoads()).toEqual([2]);
    // The seed list arrives as a list; the empty piece of a doubled comma is no chip.
    await until(() => document.querySelector("[data-idea-panel]") !== null, "the idea panel");
    const panel = document.querySelector("[data-idea-panel]")!;
    expect(panel.textContent).toContain("A panda sticker app");
    expect([...panel.querySelectorAll("button span span")].map((s) => s.textContent)).toEqual(["panda", "bamboo", "zoo"]);

    await until(() => row("en::panda")!.querySelector("[data-trend-mark]") !== null, "the trend mark");
    expect(figures("en::panda")).toEqual({
      gp: "70",
      as: "24",
      mark: { glyph: "▲", title: "Score changed by +12 vs previous scan" },
      vol: "15",
      diff: "11",
    });
    // A keyword scored once has no mark.
    expect(figures("en::bamboo").mark).toBeNull();
    expect(document.querySelector('[data-tab="keywords"], [role="tab"]')?.textContent).toContain("2");
  });

  it("shows the trend with one line per store and changes only within a store", async () => {
    open("/scan/2");
    await reportShown();
    await until(() => row("en::panda")!.querySelector("[data-trend-mark]") !== null, "the trend mark");
    (row("en::panda")!.querySelector("[data-trend-mark]") as HTMLElement).click();
    await until(() => document.querySelector("[data-trend-dialog]") !== null, "the trend dialog");
    const dialog = document.querySelector("[data-trend-dialog]")!;
    expect([...dialog.querySelectorAll("[data-trend-line]")].map((g) => [g.getAttribute("data-trend-line"), g.querySelectorAll("circle").length])).toEqual([
      ["Google Play", 2],
      ["App Store", 2],
    ]);
    const rows = [...dialog.querySelectorAll("[data-trend-rows] tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent));
    expect(rows).toEqual([
      ["2026-03-01", "App Store", "78", ""],
      ["2026-03-01", "Google Play", "58", ""],
      ["2026-03-02", "App Store", "24", "-54"],
      ["2026-03-02", "Google Play", "70", "+12"],
    ]);
  });

  it("marks nothing in the report of a keyword's first scan", async () => {
    open("/scan/1");
    await until(() => view() === "results" && row("en::panda") !== null, "the report of scan 1");
    // The App Store's 78 is the best score, so the row's figures are the App Store's.
    await until(() => document.querySelector("[data-trend-settled]") !== null, "the movers");
    expect(figures("en::panda")).toEqual({ gp: "58", as: "78", mark: null, vol: "5", diff: "29" });
  });

  it("shows a scan done in this session with the figures it shows when reopened", async () => {
    beginScanSession();
    shell.emit("scan-id", 2);
    sendLiveResults(2);
    shell.emit("scan-progress", { step: "done", message: "Scan complete", progress: 1 });
    open("/scan/2");
    await reportShown();
    expect(detailLoads()).toEqual([]);
    await until(() => row("en::panda")!.querySelector("[data-trend-mark]") !== null, "the trend mark");
    expect(figures("en::panda")).toEqual({
      gp: "70",
      as: "24",
      mark: { glyph: "▲", title: "Score changed by +12 vs previous scan" },
      vol: "15",
      diff: "11",
    });
  });

  it("follows a running scan live, on its own page and on the live page", async () => {
    beginScanSession();
    shell.emit("scan-id", 2);
    shell.emit("scan-result", detailed["2"][0]);
    open("/scan/2");
    await until(() => view() === "live", "the live view");
    await until(() => document.body.textContent?.includes("Scanning...") === true, "the running header");
    expect(detailLoads()).toEqual([]);
    dispose();
    document.body.replaceChildren();
    open("/scan/live");
    await until(() => view() === "live", "the live view");
    expect(detailLoads()).toEqual([]);
  });

  it("opens a stored scan whole while another scan runs", async () => {
    beginScanSession();
    shell.emit("scan-id", 3);
    open("/scan/2");
    await reportShown();
    expect(detailLoads()).toEqual([2]);
    await until(() => document.querySelector("[data-idea-panel]")?.textContent?.includes("zoo") === true, "the stored seeds");
    await until(() => figures("en::panda").mark?.glyph === "▲", "the trend mark");
  });
});
