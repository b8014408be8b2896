// The scan page's pure rules: grouping results per keyword and language, tiers, the step
// indicator, the live window, filters and sort, exports, favourites and the trend chart.
import { buildCsv, csvBare, csvNumber, csvText } from "../../lib/csv";
import { sortStable, type SortDir, type SortState } from "../research/logic";

/** One scored keyword in one store and language, as the back end stores and reports it. */
export interface StoredKeywordResult {
  language: string;
  english_keyword: string;
  translated_keyword: string;
  opportunity_score: number;
  score_label?: string;
  top_app_titles?: string[];
  top_app_urls?: (string | null)[] | null;
  store: string;
  avg_rating?: number | null;
  rating_count?: number | null;
  download_count?: string | null;
  developer?: string | null;
  category?: string | null;
  volume_score?: number | null;
  difficulty_score?: number | null;
}

export interface GroupedKeywordRow {
  key: string;
  language: string;
  english_keyword: string;
  translated_keyword: string;
  gp_apps: number;
  as_apps: number;
  gp_top_apps: string[];
  as_top_apps: string[];
  gp_top_app_urls: string[];
  as_top_app_urls: string[];
  best_score: number;
  score_label: string;
  order: number;
  gp_score?: number;
  as_score?: number;
  avg_rating?: number;
  rating_count?: number;
  download_count?: string;
  developer?: string;
  category?: string;
  volume_score?: number;
  difficulty_score?: number;
}

const present = <T>(v: T | null | undefined): v is T => v !== null && v !== undefined;
const filled = (v: string | null | undefined): v is string => typeof v === "string" && v !== "";

const GOOGLE_PLAY = "Google Play";

/**
 * One row per language and English keyword. A row sits where its most recently merged result
 * arrived, so a keyword that is scored again moves to the end. A later result of a store
 * updates that store's figures; the row's own figures (volume, difficulty, rating and the
 * like) come from the store its best score comes from, falling back to the other store, so
 * they do not depend on which store's result was read last.
 */
export function groupKeywordResults(results: readonly StoredKeywordResult[]): GroupedKeywordRow[] {
  let counter = 0;
  const groups = new Map<string, GroupedKeywordRow>();
  const latest = new Map<string, { gp?: StoredKeywordResult; as?: StoredKeywordResult }>();
  for (const r of results) {
    const key = `${r.language}::${r.english_keyword}`;
    let g = groups.get(key);
    if (!g) {
      g = {
        key,
        language: r.language,
        english_keyword: r.english_keyword,
        translated_keyword: r.translated_keyword,
        gp_apps: 0,
        as_apps: 0,
        gp_top_apps: [],
        as_top_apps: [],
        gp_top_app_urls: [],
        as_top_app_urls: [],
        best_score: 0,
        score_label: "",
        order: counter++,
      };
      groups.set(key, g);
      latest.set(key, {});
    }
    const stores = latest.get(key)!;
    const titles = r.top_app_titles ?? [];
    const urls = (r.top_app_urls ?? []).map((u) => u ?? "");
    if (r.store === GOOGLE_PLAY) {
      stores.gp = mergeStoreResult(stores.gp, r);
      g.gp_score = r.opportunity_score;
      g.gp_apps = titles.length;
      g.gp_top_apps = titles;
      g.gp_top_app_urls = urls;
    } else {
      stores.as = mergeStoreResult(stores.as, r);
      g.as_score = r.opportunity_score;
      g.as_apps = titles.length;
      g.as_top_apps = titles;
      g.as_top_app_urls = urls;
    }
    g.order = counter++;
  }
  for (const [key, g] of groups) {
    const stores = latest.get(key)!;
    g.best_score = Math.max(g.gp_score ?? 0, g.as_score ?? 0);
    const [first, second] = bestStore(g) === GOOGLE_PLAY ? [stores.gp, stores.as] : [stores.as, stores.gp];
    const pick = <T>(read: (r: StoredKeywordResult) => T | null | undefined, usable: (v: T | null | undefined) => v is T): T | undefined => {
      for (const r of [first, second]) {
        if (!r) continue;
        const v = read(r);
        if (usable(v)) return v;
      }
      return undefined;
    };
    const set = <K extends keyof GroupedKeywordRow>(field: K, value: GroupedKeywordRow[K] | undefined) => {
      if (value !== undefined) g[field] = value;
    };
    set("score_label", pick((r) => r.score_label, filled));
    set("avg_rating", pick((r) => r.avg_rating, present));
    set("rating_count", pick((r) => r.rating_count, present));
    set("download_count", pick((r) => r.download_count, filled));
    set("developer", pick((r) => r.developer, filled));
    set("category", pick((r) => r.category, filled));
    set("volume_score", pick((r) => r.volume_score, present));
    set("difficulty_score", pick((r) => r.difficulty_score, present));
  }
  return [...groups.values()].sort((a, b) => a.order - b.order);
}

/** A store's result after a later one: the later one's values, and the earlier ones it lacks. */
function mergeStoreResult(before: StoredKeywordResult | undefined, r: StoredKeywordResult): StoredKeywordResult {
  if (!before) return r;
  const merged: StoredKeywordResult = { ...before, opportunity_score: r.opportunity_score };
  if (filled(r.score_label)) merged.score_label = r.score_label;
  if (present(r.avg_rating)) merged.avg_rating = r.avg_rating;
  if (present(r.rating_count)) merged.rating_count = r.rating_count;
  if (filled(r.download_count)) merged.download_count = r.download_count;
  if (filled(r.developer)) merged.developer = r.developer;
  if (filled(r.category)) merged.category = r.category;
  if (present(r.volume_score)) merged.volume_score = r.volume_score;
  if (present(r.difficulty_score)) merged.difficulty_score = r.difficulty_score;
  return merged;
}

/** The store a row's best score comes from: the one with the better score, Google Play on a tie. */
export function bestStore(g: Pick<GroupedKeywordRow, "gp_score" | "as_score">): "Google Play" | "App Store" {
  if (g.gp_score !== undefined && (g.as_score === undefined || g.gp_score >= g.as_score)) return "Google Play";
  return "App Store";
}

// ---- Tiers -----------------------------------------------------------------------------------

export type OpportunityTier = "golden" | "medium" | "high";

/** 70 itself is medium here; the shared score badge counts it as high. */
export function opportunityTier(score: number): OpportunityTier {
  if (score > 70) return "golden";
  if (score >= 40) return "medium";
  return "high";
}

export const TIER_TEXT: Record<OpportunityTier, string> = {
  golden: "Golden Opportunity",
  medium: "Medium Competition",
  high: "High Competition",
};

export function difficultyTone(difficulty: number): "danger" | "warn" | "accent" {
  if (difficulty >= 70) return "danger";
  if (difficulty >= 40) return "warn";
  return "accent";
}

// ---- Live view -------------------------------------------------------------------------------

export const STEP_SEGMENTS = ["stepSeeds", "stepCompetitors", "stepKeywords", "stepReviews", "stepScoring"] as const;

const STEP_INDEX: Record<string, number> = {
  browser: 0,
  url: 0,
  connectivity: 0,
  brainstorming: 0,
  keywords_ready: 0,
  translate: 0,
  scraping: 1,
  result: 1,
  detail_scrape: 2,
  ai_extract: 2,
  ai_reviews: 3,
  scoring: 4,
  step1: 0,
  step2: 1,
  step3: 2,
  step4: 3,
  step5: 4,
};

/** The segment (0..4) of a progress step name, or -1 for none. */
export function stepSegment(step: string): number {
  return Object.prototype.hasOwnProperty.call(STEP_INDEX, step) ? STEP_INDEX[step] : -1;
}

export type SegmentState = "complete" | "active" | "idle";

export function segmentState(index: number, current: number, status: string): SegmentState {
  if (status === "done" || (current >= 0 && index < current)) return "complete";
  if (index === current && status === "running") return "active";
  return "idle";
}

export interface LiveStats {
  keywords: number;
  golden: number;
  avgScore: number;
  languages: number;
}

export function liveStats(groups: readonly GroupedKeywordRow[]): LiveStats {
  const sum = groups.reduce((s, g) => s + g.best_score, 0);
  return {
    keywords: groups.length,
    golden: groups.filter((g) => g.best_score > 70).length,
    avgScore: groups.length === 0 ? 0 : Math.round(sum / groups.length),
    languages: new Set(groups.map((g) => g.language)).size,
  };
}

export const LIVE_WINDOW = 100;

/** The latest groups the live table shows, and how many earlier ones it hides. */
export function liveWindow<T>(groups: readonly T[], size = LIVE_WINDOW): { rows: T[]; hidden: number } {
  const hidden = Math.max(0, groups.length - size);
  return { rows: groups.slice(hidden), hidden };
}

export type LogTone = "accent" | "danger" | "warn" | "plain";

export function logLineTone(line: string): LogTone {
  if (line.includes("complete") || line.includes("Complete")) return "accent";
  if (line.includes("Error") || line.includes("error")) return "danger";
  if (line.includes("stopped")) return "warn";
  return "plain";
}

export function logIndex(i: number): string {
  return `[${String(i).padStart(2, "0")}]`;
}

// ---- Report ----------------------------------------------------------------------------------

export interface TopMover {
  keyword: string;
  language: string;
  latest_score: number;
  prev_score: number;
  delta: number;
  store: string;
  latest_scan_id: number;
}

export interface TrendMark {
  direction: 1 | 0 | -1;
  delta: number;
}

const trendKey = (keyword: string, language: string, store: string) => `${keyword}|${language}|${store}`;

/**
 * The marks of one scan's report: the movers whose newest result is this scan's, by keyword,
 * language and store. A mover of a later scan says nothing about this one, and without a scan
 * id there is nothing to compare with.
 */
export function topMoverTrend(movers: readonly TopMover[], scanId: number | null): Map<string, TrendMark> {
  const map = new Map<string, TrendMark>();
  if (scanId === null) return map;
  for (const m of movers) {
    if (m.latest_scan_id !== scanId) continue;
    map.set(trendKey(m.keyword, m.language, m.store), { direction: m.delta > 3 ? 1 : m.delta < -3 ? -1 : 0, delta: m.delta });
  }
  return map;
}

/** A row's mark: the change of the store its best score comes from, against that store's previous scan. */
export function trendMarkFor(
  trend: ReadonlyMap<string, TrendMark>,
  g: Pick<GroupedKeywordRow, "translated_keyword" | "language" | "gp_score" | "as_score">,
): TrendMark | undefined {
  return trend.get(trendKey(g.translated_keyword, g.language, bestStore(g)));
}

export const TREND_GLYPH: Record<TrendMark["direction"], string> = { 1: "▲", 0: "▬", [-1]: "▼" } as Record<TrendMark["direction"], string>;

export function signed(n: number): string {
  return n > 0 ? `+${n}` : String(n);
}

export type ReportSortKey = "score" | "language" | "keyword";

export function reportFirstDir(key: ReportSortKey): SortDir {
  return key === "score" ? "desc" : "asc";
}

export interface ReportFilter {
  language: string;
  text: string;
  minScore: number;
}

export function filterGroups(groups: readonly GroupedKeywordRow[], f: ReportFilter): GroupedKeywordRow[] {
  const needle = f.text.toLowerCase();
  return groups.filter(
    (g) =>
      (f.language === "" || g.language === f.language) &&
      (needle === "" || g.english_keyword.toLowerCase().includes(needle) || g.translated_keyword.toLowerCase().includes(needle)) &&
      g.best_score >= f.minScore,
  );
}

export function sortGroups(groups: readonly GroupedKeywordRow[], sort: SortState<ReportSortKey>): GroupedKeywordRow[] {
  const compare =
    sort.key === "score"
      ? (a: GroupedKeywordRow, b: GroupedKeywordRow) => a.best_score - b.best_score
      : sort.key === "language"
        ? (a: GroupedKeywordRow, b: GroupedKeywordRow) => a.language.localeCompare(b.language)
        : (a: GroupedKeywordRow, b: GroupedKeywordRow) => a.english_keyword.localeCompare(b.english_keyword);
  return sortStable(groups, compare, sort.dir);
}

export function sortGlyph(sort: SortState<ReportSortKey>, key: ReportSortKey): string {
  if (sort.key !== key) return "↕";
  return sort.dir === "asc" ? "↑" : "↓";
}

export const selectionKey = (g: Pick<GroupedKeywordRow, "language" | "translated_keyword">) => `${g.language}|${g.translated_keyword}`;
export const favoriteKey = (language: string, keyword: string) => `${language}|${keyword}`;

/** The store a favourite is saved under: the one its best score comes from. */
export const favoriteStore = bestStore;

export function favoriteFor(g: GroupedKeywordRow, scanId: number | null) {
  return {
    id: 0,
    keyword: g.translated_keyword,
    language: g.language,
    score: g.best_score,
    score_label: g.score_label,
    store: favoriteStore(g),
    source_scan_id: scanId,
    notes: "",
    created_at: "",
  };
}

export const RESULTS_CSV_HEADER = [
  "Language",
  "English Keyword",
  "Translated Keyword",
  "GP Score",
  "AS Score",
  "Best Score",
  "Volume",
  "Difficulty",
  "GP Top Apps",
  "AS Top Apps",
] as const;

export function resultsCsv(groups: readonly GroupedKeywordRow[]): string {
  return buildCsv(
    RESULTS_CSV_HEADER,
    groups.map((g) => [
      csvBare(g.language),
      csvText(g.english_keyword),
      csvText(g.translated_keyword),
      csvNumber(g.gp_score),
      csvNumber(g.as_score),
      csvNumber(g.best_score),
      csvNumber(g.volume_score, true),
      csvNumber(g.difficulty_score, true),
      csvText(g.gp_top_apps.join("; ")),
      csvText(g.as_top_apps.join("; ")),
    ]),
  );
}

export function resultsJson(groups: readonly GroupedKeywordRow[]): string {
  return JSON.stringify(groups, null, 2);
}

/** Distinct translated keywords, one per line. */
export function copyText(groups: readonly GroupedKeywordRow[]): { text: string; count: number } {
  const list = [...new Set(groups.map((g) => g.translated_keyword))];
  return { text: list.join("\n"), count: list.length };
}

// ---- Trend dialog ----------------------------------------------------------------------------

export interface TrendPoint {
  score: number;
  timestamp: string;
  scan_id: number;
  store: string;
}

export const TREND_CHART = { width: 400, height: 150, guides: [37.5, 75, 112.5] } as const;

/** Line colours of the stores; a store the page does not know is drawn like the App Store. */
export const TREND_STORE_COLOUR: Record<string, string> = { "Google Play": "#10b981", "App Store": "#3b82f6" };

export interface TrendLine {
  store: string;
  coords: { x: number; y: number }[];
}

/**
 * One line per store over a shared axis of scans (oldest first): a scan that searched only one
 * store leaves a gap in the other's line instead of shifting it. One scan alone sits in the
 * middle.
 */
export function trendLines(points: readonly TrendPoint[]): TrendLine[] {
  const scans = [...new Set(points.map((p) => p.scan_id))];
  const n = scans.length;
  const x = (scanId: number) => {
    const i = scans.indexOf(scanId);
    return n === 1 ? 200 : 10 + (380 * i) / (n - 1);
  };
  const lines = new Map<string, TrendLine>();
  for (const p of points) {
    let line = lines.get(p.store);
    if (!line) lines.set(p.store, (line = { store: p.store, coords: [] }));
    line.coords.push({ x: x(p.scan_id), y: 140 - (p.score / 100) * 130 });
  }
  return [...lines.values()].sort((a, b) => storeRank(a.store) - storeRank(b.store) || a.store.localeCompare(b.store));
}

const storeRank = (store: string) => (store === GOOGLE_PLAY ? 0 : 1);

/** Whether some store holds two scans' results: less than that is no trend. */
export function hasTrend(points: readonly TrendPoint[]): boolean {
  const seen = new Set<string>();
  for (const p of points) {
    if (seen.has(p.store)) return true;
    seen.add(p.store);
  }
  return false;
}

/** The table under the chart: each point's change against the same store's previous one. */
export function trendRows(points: readonly TrendPoint[]): { date: string; store: string; score: number; change: number | null }[] {
  const previous = new Map<string, number>();
  return points.map((p) => {
    const before = previous.get(p.store);
    previous.set(p.store, p.score);
    return { date: p.timestamp.slice(0, 10), store: p.store, score: p.score, change: before === undefined ? null : p.score - before };
  });
}

// ---- Stored scan ---------------------------------------------------------------------------

/** A stored scan's inputs as `cmd_get_scan_meta` sends them: the seeds already split. */
export interface ScanMeta {
  appIdea: string;
  chosenLanguages: string;
  seedKeywords: string[];
}

/** The seed chips of a stored scan: its seed list without the empty pieces of doubled commas. */
export function seedKeywordsOf(meta: Partial<ScanMeta> | null | undefined): string[] {
  const list = meta?.seedKeywords;
  if (!Array.isArray(list)) return [];
  return list.filter((s): s is string => typeof s === "string").map((s) => s.trim()).filter((s) => s !== "");
}

// ---- Competitors -----------------------------------------------------------------------------

export interface CompetitorApp {
  app_id: string;
  name: string;
  store: string;
  description?: string;
  developer?: string | null;
  avg_rating?: number | null;
  rating_count?: number | null;
  download_count?: string | null;
  category?: string | null;
  store_url?: string | null;
  language?: string;
}

export interface ReviewInsight {
  label: string;
  description: string;
  severity: string;
  keywords: string[];
  source_apps: string[];
}

export function severityVariant(severity: string): "red" | "amber" | "emerald" {
  const s = severity.toLowerCase();
  return s === "high" ? "red" : s === "medium" ? "amber" : "emerald";
}

export function ratingText(rating: number | null | undefined, count: number | null | undefined): string {
  if (!present(rating)) return "—";
  return present(count) ? `★ ${rating.toFixed(1)} (${count.toLocaleString("en-US")})` : `★ ${rating.toFixed(1)}`;
}
