// The research page's pure rules: the custom keyword list, query prefills, the scan history's
// filter and sort, favourites' filter, exports and the start of a scan from them.
import { buildCsv, csvNumber, csvOptionalText, csvText, csvBare } from "../../lib/csv";

export interface ScanSummary {
  id: number;
  timestamp: string;
  app_idea: string;
  chosen_languages: string;
  result_count: number;
  error_count: number;
  status: string;
  /** Ended by a stop request; its status stays "done" (results kept) or "error" (none kept). */
  stopped?: boolean;
}

export interface FavoriteEntry {
  id: number;
  keyword: string;
  language: string;
  score: number | null;
  score_label: string | null;
  store: string | null;
  source_scan_id: number | null;
  notes?: string;
  created_at: string;
}

export interface ScanPrefill {
  idea: string;
  languages: string[];
  customKeywords?: string[];
}

export const MAX_CUSTOM_KEYWORDS = 50;

/** Commas and line breaks separate; pieces are trimmed, empty ones and repeats dropped. */
export function parseKeywordList(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const piece of text.split(/[,\r\n]/)) {
    const keyword = piece.trim();
    if (keyword === "" || seen.has(keyword)) continue;
    seen.add(keyword);
    out.push(keyword);
    if (out.length === MAX_CUSTOM_KEYWORDS) break;
  }
  return out;
}

/** The idea a keyword scan is saved under: its first three keywords. */
const CUSTOM_KEYWORDS_PREFIX = "Custom keywords: ";

export function customKeywordsIdea(keywords: string[]): string {
  return `${CUSTOM_KEYWORDS_PREFIX}${keywords.slice(0, 3).join(", ")}...`;
}

/** Whether a stored scan's idea is the stand-in of a scan of the user's own keywords. */
export function isCustomKeywordsIdea(idea: string): boolean {
  return idea.startsWith(CUSTOM_KEYWORDS_PREFIX);
}

/**
 * The form's filling for running a stored scan again: the same kind of scan with the same
 * languages, and for a scan of the user's own keywords every one of them (its stored seeds;
 * the idea only names the first three), never an idea for the AI to brainstorm from. Null
 * when a keyword scan's keywords are not known.
 */
export function rescanPrefill(scan: { app_idea: string; chosen_languages?: string | null }, seeds: readonly string[] | null): ScanPrefill | null {
  const languages = scanLanguages(scan.chosen_languages ?? "");
  if (!isCustomKeywordsIdea(scan.app_idea)) return { idea: scan.app_idea, languages };
  const keywords = (seeds ?? []).map((k) => k.trim()).filter((k) => k !== "");
  return keywords.length > 0 ? { idea: "", languages, customKeywords: keywords } : null;
}

function stringArray(value: unknown): string[] | null {
  return Array.isArray(value) && value.every((v) => typeof v === "string") ? value : null;
}

function parseJsonArray(text: string): string[] | null {
  try {
    return stringArray(JSON.parse(text));
  } catch {
    return null;
  }
}

/** A `keywords` query value: plain JSON first, then percent-decoded; anything else is null. */
export function parseKeywordsParam(value: string): string[] | null {
  const plain = parseJsonArray(value);
  if (plain) return plain;
  try {
    return parseJsonArray(decodeURIComponent(value));
  } catch {
    return null;
  }
}

/** The form's prefill from the page address's query, or null. */
export function prefillFromQuery(params: URLSearchParams): ScanPrefill | null {
  const keywords = params.get("keywords");
  if (keywords !== null) {
    const list = parseKeywordsParam(keywords);
    return list ? { idea: "", languages: ["en"], customKeywords: list } : null;
  }
  const idea = params.get("scanIdea");
  if (idea !== null) return { idea, languages: [params.get("scanLang") || "en"] };
  return null;
}

export const PREFILL_PARAMS = ["keywords", "scanIdea", "scanLang"] as const;

// ---- Lists -----------------------------------------------------------------------------------

export type SortDir = "asc" | "desc";
export interface SortState<K extends string> {
  key: K;
  dir: SortDir;
}

/** The active key flips; another key starts in its own first direction. */
export function nextSort<K extends string>(current: SortState<K>, key: K, firstDir: (key: K) => SortDir): SortState<K> {
  if (current.key === key) return { key, dir: current.dir === "asc" ? "desc" : "asc" };
  return { key, dir: firstDir(key) };
}

/** A stable ascending sort, reversed for "desc". */
export function sortStable<T>(list: readonly T[], compare: (a: T, b: T) => number, dir: SortDir): T[] {
  const sorted = list
    .map((item, index) => ({ item, index }))
    .sort((a, b) => compare(a.item, b.item) || a.index - b.index)
    .map((e) => e.item);
  return dir === "desc" ? sorted.reverse() : sorted;
}

export { pageOf, type PageSlice } from "../../components/Paging";

export function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

/** "<first>–<last> of <n> <nouns>", or "0 <nouns>". */
export function rangeText(slice: { first: number; last: number; total: number }, one: string, many: string): string {
  if (slice.total === 0) return `0 ${many}`;
  return `${slice.first}–${slice.last} of ${plural(slice.total, one, many)}`;
}

// ---- Scan history ----------------------------------------------------------------------------

export type HistorySortKey = "date" | "name" | "results";

export function historyFirstDir(key: HistorySortKey): SortDir {
  return key === "date" ? "desc" : "asc";
}

export function filterScans(scans: readonly ScanSummary[], search: string): ScanSummary[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...scans];
  return scans.filter((s) => (s.app_idea ?? "").toLowerCase().includes(needle));
}

export function sortScans(scans: readonly ScanSummary[], sort: SortState<HistorySortKey>): ScanSummary[] {
  const compare =
    sort.key === "date"
      ? (a: ScanSummary, b: ScanSummary) => a.id - b.id
      : sort.key === "name"
        ? (a: ScanSummary, b: ScanSummary) => (a.app_idea ?? "").localeCompare(b.app_idea ?? "")
        : (a: ScanSummary, b: ScanSummary) => a.result_count - b.result_count;
  return sortStable(scans, compare, sort.dir);
}

/** The chosen languages of a stored scan, as codes. */
export function scanLanguages(chosen: string): string[] {
  return chosen
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

/** A stored UTC timestamp ("YYYY-MM-DD HH:MM:SS") in the local date format; unreadable text as is. */
export function formatScanTime(stored: string, locale?: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/.exec(stored);
  if (!m) return stored;
  const date = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] ?? 0)));
  if (Number.isNaN(date.getTime())) return stored;
  return date.toLocaleString(locale, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

// ---- Favourites ------------------------------------------------------------------------------

export function filterFavorites(list: readonly FavoriteEntry[], search: string): FavoriteEntry[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...list];
  return list.filter((f) => f.keyword.toLowerCase().includes(needle) || f.language.toLowerCase().includes(needle));
}

/** A scan of the given favourites: their keywords, in their distinct languages (or English). */
export function prefillFromFavorites(list: readonly FavoriteEntry[]): ScanPrefill {
  const languages = [...new Set(list.map((f) => f.language).filter((l) => l !== ""))];
  return { idea: "", languages: languages.length > 0 ? languages : ["en"], customKeywords: list.map((f) => f.keyword) };
}

export const FAVORITES_CSV_HEADER = ["Keyword", "Language", "Score", "Label", "Store", "Notes"] as const;

export function favoritesCsv(list: readonly FavoriteEntry[]): string {
  return buildCsv(
    FAVORITES_CSV_HEADER,
    list.map((f) => [
      csvText(f.keyword),
      csvBare(f.language),
      csvNumber(f.score),
      csvOptionalText(f.score_label),
      csvOptionalText(f.store),
      csvOptionalText(f.notes),
    ]),
  );
}

export function favoritesJson(list: readonly FavoriteEntry[]): string {
  return JSON.stringify(list, null, 2);
}

/**
 * The header checkbox of a page: when every row of the page is selected it clears the whole
 * selection, otherwise the selection becomes the page's rows.
 */
export function toggleFavoritesPage(selected: ReadonlySet<number>, pageIds: readonly number[]): Set<number> {
  const all = pageIds.length > 0 && pageIds.every((id) => selected.has(id));
  return all ? new Set() : new Set(pageIds);
}

/**
 * How many keywords a scan found: its rows, one per keyword and language, whatever the number
 * of stores searched and of results reported again after scoring. The report, the history and
 * the scan's end all count this.
 */
export function keywordCount(results: readonly { language: string; english_keyword: string }[]): number {
  return new Set(results.map((r) => `${r.language}::${r.english_keyword}`)).size;
}
