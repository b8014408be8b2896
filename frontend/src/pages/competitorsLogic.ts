// Pure parts of the Competitors page: the analytical views, filters, descriptions and exports.
import { localizeStoreUrl, storeLinkFor } from "../components/storeUrls";
import { csvText } from "../lib/csv";

/** One competitor app of a project's scans, as the back end lists it. */
export interface ProjectCompetitor {
  app_id: string;
  name: string;
  store: string;
  description?: string | null;
  developer?: string | null;
  avg_rating?: number | null;
  rating_count?: number | null;
  download_count?: string | null;
  category?: string | null;
  store_url?: string | null;
  language?: string | null;
  scan_id: number;
}

export type CompetitorView = "" | "market-gap" | "top-rated";

export const TOP_RATED_LIMIT = 50;
export const DESCRIPTION_LIMIT = 1000;

export function rowKey(row: Pick<ProjectCompetitor, "store" | "app_id">): string {
  return `${row.store}::${row.app_id}`;
}

/** A download band such as "100,000+" as a number; 0 when there is none. */
export function downloadsNumber(text: string | null | undefined): number {
  const digits = (text ?? "").replace(/\D/g, "");
  if (!digits) return 0;
  const n = Number.parseInt(digits, 10);
  return Number.isFinite(n) ? n : 0;
}

/** A popular app that users rate poorly: room for a better one. */
export function marketGap(row: ProjectCompetitor): boolean {
  const popular =
    row.store === "Google Play" ? downloadsNumber(row.download_count) >= 100_000 : (row.rating_count ?? 0) >= 5_000;
  const rating = row.avg_rating;
  return popular && rating !== null && rating !== undefined && rating > 0 && rating < 4;
}

/** A well-rated app with enough ratings to mean something. */
export function topRated(row: ProjectCompetitor): boolean {
  const rating = row.avg_rating;
  return rating !== null && rating !== undefined && rating > 0 && (row.rating_count ?? 0) >= 100;
}

export interface CompetitorFilters {
  search: string;
  store: string;
  language: string;
  view: CompetitorView;
}

/** Search, store and language filters, then the chosen view with its order. */
export function filterCompetitors(rows: readonly ProjectCompetitor[], f: CompetitorFilters): ProjectCompetitor[] {
  const q = f.search.toLowerCase();
  let out = rows.filter((r) => {
    if (q && ![r.name, r.developer, r.category].some((v) => (v ?? "").toLowerCase().includes(q))) return false;
    if (f.store && r.store !== f.store) return false;
    if (f.language && r.language !== f.language) return false;
    return true;
  });
  const count = (r: ProjectCompetitor) => r.rating_count ?? 0;
  const rating = (r: ProjectCompetitor) => r.avg_rating ?? 0;
  if (f.view === "market-gap") {
    out = out.filter(marketGap).sort((a, b) => count(b) - count(a) || rating(a) - rating(b));
  } else if (f.view === "top-rated") {
    out = out
      .filter(topRated)
      .sort((a, b) => count(b) - count(a) || rating(b) - rating(a))
      .slice(0, TOP_RATED_LIMIT);
  }
  return out;
}

/** Tab counts over all rows; the top-rated count is capped like its list. */
export function viewCounts(rows: readonly ProjectCompetitor[]): { all: number; marketGap: number; topRated: number } {
  return {
    all: rows.length,
    marketGap: rows.filter(marketGap).length,
    topRated: Math.min(TOP_RATED_LIMIT, rows.filter(topRated).length),
  };
}

const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

/**
 * Store descriptions arrive as HTML. Line-break tags become line breaks, every other tag goes,
 * and the common character references are read; the result is plain text for text nodes only.
 */
export function descriptionText(html: string | null | undefined): string {
  const text = (html ?? "").replace(/<br\s*\/?>/gi, "\n").replace(/<[^>]*>/g, "");
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, ref: string) => {
    if (ref[0] === "#") {
      const code = ref[1] === "x" || ref[1] === "X" ? Number.parseInt(ref.slice(2), 16) : Number.parseInt(ref.slice(1), 10);
      return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[ref.toLowerCase()] ?? whole;
  });
}

/** The description as the open row shows it: at most 1,000 characters, "..." when the stored text is longer. */
export function shownDescription(html: string): string {
  const text = descriptionText(html).slice(0, DESCRIPTION_LIMIT);
  return html.length > DESCRIPTION_LIMIT ? `${text}...` : text;
}

/** The app's page in its store, in the row's language (English without one). */
export function storePage(row: ProjectCompetitor): string {
  const language = row.language || "en";
  return row.store_url ? localizeStoreUrl(row.store_url, language) : storeLinkFor(row.store, row.app_id, language);
}

export function formatCount(n: number, locale = "en"): string {
  try {
    return new Intl.NumberFormat(locale).format(n);
  } catch {
    return new Intl.NumberFormat("en").format(n);
  }
}

const CSV_HEADER = ["Name", "Store", "Language", "Rating", "Rating Count", "Downloads", "Developer", "Category", "App ID", "Store URL", "Description"];

// Line breaks would split a record in programs that read CSV line by line.
const oneLine = (v: string | null | undefined) => (v === null || v === undefined ? "" : v.replace(/[\r\n]+/g, " "));

const csvLine = (cells: readonly (string | null | undefined)[]) => cells.map(csvText).join(",");

/** The CSV export: a byte-order mark so spreadsheets read UTF-8, a header, one line per app. */
export function competitorsCsv(rows: readonly ProjectCompetitor[], locale = "en"): string {
  const lines = [csvLine(CSV_HEADER)];
  for (const r of rows) {
    lines.push(
      csvLine(
        [
          r.name,
          r.store,
          r.language,
          r.avg_rating === null || r.avg_rating === undefined ? "" : r.avg_rating.toFixed(1),
          r.rating_count === null || r.rating_count === undefined ? "" : formatCount(r.rating_count, locale),
          r.download_count,
          r.developer,
          r.category,
          r.app_id,
          storePage(r),
          r.description ? descriptionText(r.description) : "",
        ].map(oneLine),
      ),
    );
  }
  return `\ufeff${lines.join("\n")}`;
}

/** The JSON export, indented by two spaces. */
export function competitorsJson(rows: readonly ProjectCompetitor[]): string {
  return JSON.stringify(
    rows.map((r) => ({
      name: r.name,
      store: r.store,
      language: r.language ?? null,
      avg_rating: r.avg_rating ?? null,
      rating_count: r.rating_count ?? null,
      download_count: r.download_count ?? null,
      developer: r.developer ?? null,
      category: r.category ?? null,
      app_id: r.app_id,
      store_url: storePage(r),
      description: r.description ? descriptionText(r.description) : "",
    })),
    null,
    2,
  );
}

/** Sorted distinct non-empty values of one field. */
export function distinct(rows: readonly ProjectCompetitor[], field: "store" | "language"): string[] {
  const set = new Set<string>();
  for (const r of rows) {
    const v = r[field];
    if (v) set.add(v);
  }
  return [...set].sort();
}
