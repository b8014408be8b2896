// The start of a window scan from the research form: validate, begin the scan session, send the
// start command without waiting for it, follow the new scan's id to its page, and report the
// command's outcome wherever the user is by then.
import toast from "solid-toast";
import { format } from "../../i18n";
import { errorText, invoke, isPermissionGranted, requestPermission, sendNotification } from "../../shell";
import {
  SCAN_BUSY_TEXT,
  currentScanSession,
  finishScanSession,
  scanSession,
  setOpenedScanResults,
  stoppedText,
  tryBeginScanSession,
  type KeywordResult,
} from "../../stores/scanSession";
import { getCachedSettings } from "../../stores/settings";
import { customKeywordsIdea, keywordCount, parseKeywordList } from "./logic";

export type ScanMode = "idea" | "url" | "keywords";

export interface ScanFormValues {
  mode: ScanMode;
  ideaText: string;
  keywordsText: string;
  languages: string[];
  maxKeywords: number;
  projectId: number;
}

interface ScanOutcome {
  scan_id: number;
  results: { opportunity_score?: number; language: string; english_keyword: string }[];
}

/** Stands for "no AI endpoint" in a keyword scan, which never calls the model. */
export const NO_AI_ENDPOINT = "http://127.0.0.1:9/unused";

export const SCAN_ID_WAIT_MS = 10_000;
export const SCAN_ID_POLL_MS = 10;
export const SCAN_STOPPED_TITLE = "Scan Stopped";

/** The first failed check's dictionary key, or null when the form can start. */
export function validateScan(v: ScanFormValues, apiBaseUrl: string): string | null {
  if (v.mode === "keywords") {
    if (parseKeywordList(v.keywordsText).length === 0) return "research.enterKeywordError";
  } else if (v.ideaText.trim() === "") {
    return "research.enterIdeaError";
  }
  if (v.languages.length === 0) return "research.selectLanguageError";
  if (v.mode !== "keywords" && apiBaseUrl === "") return "research.configureAiError";
  return null;
}

/** Resolves to the scan id once the "scan-id" event brought it, or null after the wait. */
export function waitForScanId(limitMs = SCAN_ID_WAIT_MS, pollMs = SCAN_ID_POLL_MS): Promise<number | null> {
  return new Promise((resolve) => {
    const started = Date.now();
    const look = () => {
      const id = scanSession.scanId();
      if (id !== null) return resolve(id);
      if (Date.now() - started >= limitMs) return resolve(null);
      setTimeout(look, pollMs);
    };
    look();
  });
}

/** Asks for permission when it is not known to be granted; every failure is ignored. */
export async function notify(title: string, body: string): Promise<void> {
  try {
    let allowed = await isPermissionGranted();
    if (!allowed) allowed = (await requestPermission()) === "granted";
    if (allowed) await sendNotification(title, body);
  } catch {
    // A notification is a courtesy; the toast already told the user.
  }
}

export async function startScan(
  v: ScanFormValues,
  ui: { t: (key: string) => string; navigate: (to: string) => void },
): Promise<void> {
  const { t } = ui;
  const settings = getCachedSettings();
  const problem = validateScan(v, settings.apiBaseUrl);
  if (problem) {
    toast.error(t(problem));
    return;
  }

  if (!tryBeginScanSession()) {
    toast.error(SCAN_BUSY_TEXT);
    return;
  }
  const session = currentScanSession();
  const keywords = v.mode === "keywords" ? parseKeywordList(v.keywordsText) : null;
  const idea = keywords ? customKeywordsIdea(keywords) : v.ideaText.trim();
  scanSession.setAppIdea(idea);

  const reply = invoke<ScanOutcome>("cmd_start_poc_scan", {
    idea,
    languages: v.languages,
    aiConfig: {
      api_base_url: settings.apiBaseUrl === "" ? NO_AI_ENDPOINT : settings.apiBaseUrl,
      api_key: settings.apiKey === "" ? null : settings.apiKey,
      model_name: settings.modelName === "" ? "unused" : settings.modelName,
    },
    maxKeywords: Math.min(20, Math.max(1, Math.round(v.maxKeywords))),
    customKeywords: keywords,
    chromePath: settings.chromePath === "" ? null : settings.chromePath,
    headless: settings.headless,
    projectId: v.projectId,
  });
  // Settle the reply at once so a failure never goes unhandled while we wait for the id.
  const settled = reply.then(
    (value) => ({ ok: true as const, value }),
    (error) => ({ ok: false as const, error: errorText(error) }),
  );

  const id = await waitForScanId();
  ui.navigate(id !== null ? `/scan/${id}` : "/scan/live");

  const outcome = await settled;
  // A newer scan was started after this one's "done" (or "stopped") event: the page follows
  // that one now, and this answer only reloads the scan lists.
  if (session !== currentScanSession()) return finishScanSession(outcome.ok, undefined, undefined, session);
  if (!outcome.ok) {
    const message = outcome.error;
    toast.error(`${t("research.scanFailed")}: ${message}`);
    finishScanSession(false, message, undefined, session);
    void notify(t("research.scanFailedTitle"), message);
    return;
  }
  const results = Array.isArray(outcome.value.results) ? outcome.value.results : [];
  const scanId = typeof outcome.value.scan_id === "number" ? outcome.value.scan_id : 0;
  // One per keyword and language, as the report and the history count them: the reply holds
  // a result per store.
  const found = keywordCount(results);
  finishScanSession(true, undefined, { kept: found, scanId }, session);
  // The back end answers a stop like an ending (what was kept); the user asked for a stop,
  // so that is what is said everywhere.
  const stop = scanSession.stopOutcome();
  if (scanSession.status() === "stopped" && stop !== null) {
    if (stop.kept > 0 && stop.scanId !== 0) setOpenedScanResults(results as unknown as KeywordResult[]);
    toast(stoppedText(stop));
    void notify(SCAN_STOPPED_TITLE, stoppedText(stop));
    return;
  }
  setOpenedScanResults(results as unknown as KeywordResult[]);
  toast.success(format(t("research.scanComplete"), found, scanId));
  const top = results.reduce((m, r) => Math.max(m, typeof r.opportunity_score === "number" ? r.opportunity_score : 0), 0);
  void notify(t("research.scanCompleteTitle"), format(t("research.scanCompleteBody"), found, top));
}
