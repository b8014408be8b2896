// Pure parts of the Insights page: mover split, bar scales and the score-history chart.

export interface Analytics {
  total_scans: number;
  total_keywords: number;
  avg_score: number;
  top_keywords: { keyword: string; avg_score: number; count: number }[];
  score_high: number;
  score_medium: number;
  score_low: number;
  language_dist: { language: string; count: number }[];
}

export interface TopMover {
  keyword: string;
  language: string;
  latest_score: number;
  prev_score: number;
  delta: number;
  /** The store both results come from. */
  store: string;
  latest_scan_id: number;
}

export interface RankHistoryPoint {
  position: number;
  scanned_at: string;
  scan_id: number;
}

/** Movers of the chosen language (all when empty) split into risers and fallers, biggest move first. */
export function splitMovers(movers: readonly TopMover[], language = ""): { improving: TopMover[]; declining: TopMover[] } {
  const shown = language ? movers.filter((m) => m.language === language) : movers;
  return {
    improving: shown.filter((m) => m.delta > 0).sort((a, b) => b.delta - a.delta),
    declining: shown.filter((m) => m.delta < 0).sort((a, b) => a.delta - b.delta),
  };
}

/** Width of a keyword bar in per cent; short bars stay wide enough to hold their number. */
export function keywordBarWidth(avg: number, scale: number): number {
  return Math.max((avg / (scale || 100)) * 100, 8);
}

export function keywordScale(top: readonly { avg_score: number }[]): number {
  return top.length ? Math.max(...top.map((k) => k.avg_score)) : 100;
}

export function languageScale(dist: readonly { count: number }[]): number {
  return dist.length ? Math.max(...dist.map((d) => d.count)) : 1;
}

/** The three band widths in per cent of all scored rows. */
export function bandWidths(a: Pick<Analytics, "score_high" | "score_medium" | "score_low">): { high: number; medium: number; low: number } {
  const total = a.score_high + a.score_medium + a.score_low || 1;
  return {
    high: (a.score_high / total) * 100,
    medium: (a.score_medium / total) * 100,
    low: (a.score_low / total) * 100,
  };
}

/** Sorted language codes of a project's distribution (the language filter's options). */
export function languageOptions(a: Pick<Analytics, "language_dist"> | null | undefined): string[] {
  return (a?.language_dist ?? []).map((d) => d.language).sort();
}

/** A keyword moves in each store on its own: one mover per keyword, language and store. */
export function sameMover(a: TopMover | null, b: TopMover): boolean {
  return a !== null && a.keyword === b.keyword && a.language === b.language && a.store === b.store;
}

export const CHART_WIDTH = 400;
export const CHART_HEIGHT = 150;
/** Guide lines of the chart, at a quarter, half and three quarters of its height. */
export const CHART_GUIDES = [37.5, 75, 112.5];

/** The score range the chart shows: the points' spread with 5 of room, within 0..100. */
export function chartRange(points: readonly { position: number }[]): { low: number; high: number } {
  if (points.length === 0) return { low: 0, high: 100 };
  const positions = points.map((p) => p.position);
  return {
    low: Math.max(0, Math.min(...positions) - 5),
    high: Math.min(100, Math.max(...positions) + 5),
  };
}

/** Coordinates of the points in the 400 x 150 drawing; one point sits in the middle. */
export function chartPoints(points: readonly { position: number }[], range = chartRange(points)): { x: number; y: number }[] {
  const n = points.length;
  const span = range.high - range.low || 1;
  return points.map((p, i) => ({
    x: n === 1 ? 200 : 10 + (380 * i) / (n - 1),
    y: 140 - ((p.position - range.low) / span) * 130,
  }));
}

/** SVG path data of the line through the points, and of the area under it down to the base. */
export function chartPaths(coords: readonly { x: number; y: number }[]): { line: string; area: string } {
  if (coords.length === 0) return { line: "", area: "" };
  const fmt = (v: number) => Number(v.toFixed(2));
  const line = coords.map((c, i) => `${i === 0 ? "M" : "L"}${fmt(c.x)},${fmt(c.y)}`).join(" ");
  const first = coords[0];
  const last = coords[coords.length - 1];
  const area = `${line} L${fmt(last.x)},${CHART_HEIGHT} L${fmt(first.x)},${CHART_HEIGHT} Z`;
  return { line, area };
}

/** Change of each point against the one before it (null for the first). */
export function historyChanges(points: readonly { position: number }[]): (number | null)[] {
  return points.map((p, i) => (i === 0 ? null : p.position - points[i - 1].position));
}
