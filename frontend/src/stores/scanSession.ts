// The page-wide record of the window's keyword scan, filled by the back end's scan events.
// It outlives page changes, so a scan started on one page keeps reporting on every other.
import { createSignal } from "solid-js";
import { listen } from "../shell";

export type ScanStatus = "idle" | "running" | "done" | "error" | "stopped";

/** One scored keyword as the back end reports it (fields the pages read are typed). */
export interface KeywordResult {
  keyword: string;
  language: string;
  store?: string;
  score?: number;
  [field: string]: unknown;
}

export interface ReviewInsight {
  [field: string]: unknown;
}

export interface ScanProgress {
  step: string;
  message: string;
  progress: number;
}

const [running, setRunning] = createSignal(false);
const [progress, setProgress] = createSignal(0);
const [logLines, setLogLines] = createSignal<string[]>([]);
const [status, setStatus] = createSignal<ScanStatus>("idle");
const [results, setResults] = createSignal<KeywordResult[]>([]);
const [step, setStep] = createSignal("");
const [reviewInsights, setReviewInsights] = createSignal<ReviewInsight[]>([]);
const [scanId, setScanId] = createSignal<number | null>(null);
const [appIdea, setAppIdea] = createSignal("");
const [seedKeywords, setSeedKeywords] = createSignal<string[]>([]);
const [openedScanResults, setOpenedScanResults] = createSignal<KeywordResult[]>([]);
// The user pressed Stop for the current scan. The back end answers a stopped scan like a
// finished one (its id and what it kept), so only this tells the two apart.
const [stopRequested, setStopRequested] = createSignal(false);
// Why the last scan failed: kept for the page, which must not lose it with the toast.
const [failure, setFailure] = createSignal("");
// What a stopped scan kept: its results and its stored id (0 when nothing was stored).
const [stopOutcome, setStopOutcome] = createSignal<{ kept: number; scanId: number } | null>(null);
// Scans of this window that the user stopped (their stored status can't say so).
const [stoppedScanIds, setStoppedScanIds] = createSignal<number[]>([]);
// Counts the moments the stored scan list changes (a new scan row, a scan's end), so that
// lists of scans reload.
const [scanListVersion, setScanListVersion] = createSignal(0);
// Numbers the sessions. A scan's "done" event ends it before its start command answers, so a
// new scan may begin while the last one's answer (or its grace timer) is still to come; the
// number keeps that late ending off the new scan.
let session = 0;

/**
 * Whether the last scan ended, or is ending, because the user stopped it: the Stop button,
 * or the back end's own "stopped" step (a stop while a web page was read).
 */
const stopped = () => stopRequested() || step() === "stopped";

export const scanSession = {
  stopped,
  failure,
  stopOutcome,
  stoppedScanIds,
  scanListVersion,
  running,
  progress,
  logLines,
  status,
  results,
  step,
  reviewInsights,
  scanId,
  appIdea,
  seedKeywords,
  setAppIdea,
  setReviewInsights,
  setSeedKeywords,
};

export { openedScanResults, setOpenedScanResults };

/** How long a successful start waits for the "done" event before it marks the scan done. */
export const FINISH_GRACE_MS = 2000;

export function appendScanLog(line: string): void {
  setLogLines((lines) => [...lines, line]);
}

/** The user pressed Stop: from now on the scan's end is shown as stopped, never as complete. */
export function requestScanStop(): void {
  if (status() === "running") setStopRequested(true);
}

/** "Stopped by user. 3 results kept (saved as #7)." */
export function stoppedText(outcome: { kept: number; scanId: number }): string {
  if (outcome.scanId === 0) return "Stopped by user. No results were kept.";
  // A scan stopped after its searches began keeps its row even without results: the user
  // finds it in the history under this number.
  if (outcome.kept === 0) return `Stopped by user. No results were kept (scan #${outcome.scanId}).`;
  const results = outcome.kept === 1 ? "1 result" : `${outcome.kept} results`;
  return `Stopped by user. ${results} kept (saved as #${outcome.scanId}).`;
}

/** Whether a scan's failure reason is the AI endpoint's connection (fixed in Settings). */
export function isAiConnectionFailure(reason: string): boolean {
  return reason.includes("AI endpoint unreachable");
}

export function resetScanSession(): void {
  setStopRequested(false);
  setFailure("");
  setStopOutcome(null);
  setProgress(0);
  setLogLines([]);
  setStatus("idle");
  setResults([]);
  setStep("");
  setReviewInsights([]);
  setScanId(null);
  setAppIdea("");
  setSeedKeywords([]);
}

export function beginScanSession(): void {
  session += 1;
  resetScanSession();
  setRunning(true);
  setStatus("running");
}

/** The number of the current session: what a starter hands back to `finishScanSession`. */
export function currentScanSession(): number {
  return session;
}

/** The text shown when a second scan is asked for while one runs (the back end's own). */
export const SCAN_BUSY_TEXT = "A scan is already running. Please wait or stop it first.";

/**
 * Begins a scan session unless one runs: a second start would empty the running scan's live
 * view and mark it failed while the back end still scans it. False when it refused.
 */
export function tryBeginScanSession(): boolean {
  if (running()) return false;
  beginScanSession();
  return true;
}

/**
 * The start command has settled. A success moves a still-running scan to done (after a
 * grace period for the "done" event), unless the user stopped it: then it is stopped, with
 * what it kept (`kept` results under `scanId`). A failure keeps its reason for the page.
 * The answer of an earlier session (`of`, from `currentScanSession`) only reloads the lists:
 * the scan it ends was over for the page already, and a newer one runs.
 */
export function finishScanSession(ok: boolean, message?: string, kept?: { kept: number; scanId: number }, of: number = session): void {
  setScanListVersion((v) => v + 1);
  if (of !== session) return;
  setRunning(false);
  if (ok) {
    if (stopped() && status() !== "done") {
      const outcome = kept ?? { kept: results().length, scanId: scanId() ?? 0 };
      setStatus("stopped");
      setStopOutcome(outcome);
      if (outcome.scanId !== 0) setStoppedScanIds((ids) => [...ids, outcome.scanId]);
      return;
    }
    setTimeout(() => {
      if (of === session && status() === "running") setStatus("done");
    }, FINISH_GRACE_MS);
    return;
  }
  setStatus("error");
  if (message !== undefined && message !== "") {
    setFailure(message);
    appendScanLog(`Error: ${message}`);
  }
}

export function handleScanProgress(p: ScanProgress): void {
  setProgress(typeof p.progress === "number" ? p.progress : 0);
  appendScanLog(String(p.message ?? ""));
  setStep(String(p.step ?? ""));
  if (p.step === "done") {
    setStatus("done");
    setRunning(false);
  } else if (p.step === "stopped") {
    setStatus("stopped");
    setRunning(false);
  }
}

let subscribed = false;

/** Follows the five scan events; only the first call per page load registers anything. */
export function subscribeScanEvents(): void {
  if (subscribed) return;
  subscribed = true;
  const quiet = (p: Promise<unknown>) => p.catch(() => {});
  quiet(listen<ScanProgress>("scan-progress", (e) => handleScanProgress(e.payload)));
  quiet(listen<KeywordResult>("scan-result", (e) => setResults((list) => [...list, e.payload])));
  quiet(listen<ReviewInsight[]>("scan-review-insights", (e) => setReviewInsights(Array.isArray(e.payload) ? e.payload : [])));
  quiet(
    listen<number>("scan-id", (e) => {
      setScanId(typeof e.payload === "number" ? e.payload : null);
      setScanListVersion((v) => v + 1);
    }),
  );
  quiet(listen<string[]>("scan-seed-keywords", (e) => setSeedKeywords(Array.isArray(e.payload) ? e.payload : [])));
}

/** Back to a fresh page load (tests). */
export function resetScanModule(): void {
  session += 1;
  subscribed = false;
  setRunning(false);
  resetScanSession();
  setOpenedScanResults([]);
  setStoppedScanIds([]);
  setScanListVersion(0);
}
