// The page-wide record of the window's keyword scan, filled by the back end's scan events.
// It outlives page changes, so a scan started on one page keeps reporting on every other.
import { createSignal } from "solid-js";
import { listen } from "../shell";

export type ScanStatus = "idle" | "running" | "done" | "error";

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

/**
 * Whether the last scan ended because the user stopped it. The start command then answers
 * with success and scan id 0, which the starter must show as stopped, not as a saved scan.
 */
const stopped = () => step() === "stopped";

export const scanSession = {
  stopped,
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

export function resetScanSession(): void {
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
  resetScanSession();
  setRunning(true);
  setStatus("running");
}

/**
 * The start command has settled. A success only moves a still-running scan to done (after a
 * grace period for the "done" event); a stopped scan, which the back end reports as a
 * success, has already been marked by its "stopped" step and stays in error.
 */
export function finishScanSession(ok: boolean, message?: string): void {
  setRunning(false);
  if (ok) {
    setTimeout(() => {
      if (status() === "running") setStatus("done");
    }, FINISH_GRACE_MS);
    return;
  }
  setStatus("error");
  if (message !== undefined && message !== "") appendScanLog(`Error: ${message}`);
}

export function handleScanProgress(p: ScanProgress): void {
  setProgress(typeof p.progress === "number" ? p.progress : 0);
  appendScanLog(String(p.message ?? ""));
  setStep(String(p.step ?? ""));
  if (p.step === "done") {
    setStatus("done");
    setRunning(false);
  } else if (p.step === "stopped") {
    setStatus("error");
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
  quiet(listen<number>("scan-id", (e) => setScanId(typeof e.payload === "number" ? e.payload : null)));
  quiet(listen<string[]>("scan-seed-keywords", (e) => setSeedKeywords(Array.isArray(e.payload) ? e.payload : [])));
}

/** Back to a fresh page load (tests). */
export function resetScanModule(): void {
  subscribed = false;
  setRunning(false);
  resetScanSession();
  setOpenedScanResults([]);
}
