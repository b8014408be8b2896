// Keyword-by-keyword comparison of two scans' raw per-store results.
import { pageOf } from "../components/Paging";

/** The fields of a stored keyword result that the comparison reads. */
export interface CompareResult {
  language: string;
  translated_keyword: string;
  store: string;
  opportunity_score: number;
}

export type Change = "added" | "improved" | "declined" | "removed" | "same";

export interface ComparisonRow {
  key: string;
  language: string;
  keyword: string;
  store: string;
  scoreA: number | null;
  scoreB: number | null;
  change: Change;
}

/** Sort rank of each change: new keywords first, unchanged last. */
export const CHANGE_RANK: Record<Change, number> = { added: 0, improved: 1, declined: 2, removed: 3, same: 4 };

export const CHANGE_LABEL: Record<Change, string> = {
  added: "New",
  improved: "Improved",
  declined: "Declined",
  removed: "Removed",
  same: "Same",
};

/** The order of the change tabs (not the sort order of the rows). */
export const TAB_ORDER: Change[] = ["added", "removed", "improved", "declined", "same"];

export function resultKey(r: CompareResult): string {
  return `${r.language}|${r.translated_keyword}|${r.store}`;
}

function changeOf(a: number | null, b: number | null): Change {
  if (a === null) return "added";
  if (b === null) return "removed";
  if (b > a) return "improved";
  if (b < a) return "declined";
  return "same";
}

export interface Comparison {
  rows: ComparisonRow[];
  counts: Record<Change, number>;
  total: number;
  onlyA: number;
  shared: number;
  onlyB: number;
}

/**
 * Pairs the results of scan A and scan B by language, keyword and store. Rows come in the
 * change order; within one change they keep A's order (best score first), then B's.
 */
export function compareScans(a: readonly CompareResult[], b: readonly CompareResult[]): Comparison {
  const mapA = new Map<string, CompareResult>();
  const mapB = new Map<string, CompareResult>();
  for (const r of a) mapA.set(resultKey(r), r);
  for (const r of b) mapB.set(resultKey(r), r);

  const keys: string[] = [...mapA.keys()];
  for (const key of mapB.keys()) if (!mapA.has(key)) keys.push(key);

  const rows = keys.map((key): ComparisonRow => {
    const ra = mapA.get(key);
    const rb = mapB.get(key);
    const src = (ra ?? rb) as CompareResult;
    const scoreA = ra ? ra.opportunity_score : null;
    const scoreB = rb ? rb.opportunity_score : null;
    return {
      key,
      language: src.language,
      keyword: src.translated_keyword,
      store: src.store,
      scoreA,
      scoreB,
      change: changeOf(scoreA, scoreB),
    };
  });
  // Array.prototype.sort is stable, so the key order holds within each change.
  rows.sort((x, y) => CHANGE_RANK[x.change] - CHANGE_RANK[y.change]);

  const counts: Record<Change, number> = { added: 0, improved: 0, declined: 0, removed: 0, same: 0 };
  for (const row of rows) counts[row.change]++;
  let shared = 0;
  for (const key of mapA.keys()) if (mapB.has(key)) shared++;
  return {
    rows,
    counts,
    total: rows.length,
    onlyA: mapA.size - shared,
    shared,
    onlyB: mapB.size - shared,
  };
}

/** Tabs: "All" always, then each change with rows, in tab order. */
export function compareTabs(c: Comparison): { id: Change | ""; label: string; count: number }[] {
  const tabs: { id: Change | ""; label: string; count: number }[] = [{ id: "", label: "All", count: c.total }];
  for (const change of TAB_ORDER) {
    if (c.counts[change] > 0) tabs.push({ id: change, label: CHANGE_LABEL[change], count: c.counts[change] });
  }
  return tabs;
}

/** The rows of one page and the footer's range text. */
export function pageSlice<T>(items: readonly T[], page: number, size: number): { rows: T[]; first: number; last: number; pages: number } {
  const { rows, first, last, totalPages } = pageOf(items, page, size);
  return { rows, first, last, pages: totalPages };
}
