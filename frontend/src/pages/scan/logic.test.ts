import { describe, expect, it } from "vitest";
import {
  copyText,
  favoriteStore,
  filterGroups,
  groupKeywordResults,
  liveStats,
  liveWindow,
  logLineTone,
  opportunityTier,
  resultsCsv,
  resultsJson,
  segmentState,
  sortGroups,
  stepSegment,
  hasTrend,
  topMoverTrend,
  trendLines,
  trendMarkFor,
  trendRows,
  type StoredKeywordResult,
  type TopMover,
  type TrendPoint,
} from "./logic";

const r = (language: string, english: string, store: string, score: number, extra: Partial<StoredKeywordResult> = {}): StoredKeywordResult => ({
  language,
  english_keyword: english,
  translated_keyword: extra.translated_keyword ?? english,
  opportunity_score: score,
  score_label: "label",
  top_app_titles: [],
  store,
  ...extra,
});

describe("groupKeywordResults", () => {
  it("merges one keyword and language across stores into one row with both scores", () => {
    const [g] = groupKeywordResults([
      r("de", "sleep", "Google Play", 60, { translated_keyword: "schlaf", top_app_titles: ["A", "B"], top_app_urls: ["u1", null] }),
      r("de", "sleep", "App Store", 75, { top_app_titles: ["C"] }),
    ]);
    expect(g).toMatchObject({
      key: "de::sleep",
      translated_keyword: "schlaf",
      gp_score: 60,
      as_score: 75,
      best_score: 75,
      gp_apps: 2,
      as_apps: 1,
      gp_top_app_urls: ["u1", ""],
      as_top_app_urls: [],
    });
  });

  it("a later result updates its store, adds volume and difficulty, and moves the row to the end", () => {
    const rows = groupKeywordResults([
      r("en", "a", "Google Play", 50),
      r("en", "b", "Google Play", 40),
      r("en", "a", "Google Play", 55, { volume_score: 30.4, difficulty_score: 71, score_label: "" }),
    ]);
    expect(rows.map((g) => g.english_keyword)).toEqual(["b", "a"]);
    expect(rows[1]).toMatchObject({ gp_score: 55, best_score: 55, volume_score: 30.4, difficulty_score: 71, score_label: "label" });
    // A new group takes a rank when made and another when its result is merged.
    expect(rows.map((g) => g.order)).toEqual([3, 4]);
  });

  it("takes a row's figures from the store of its best score, whichever store's result came last", () => {
    const gp = r("en", "panda", "Google Play", 60, { volume_score: 15, difficulty_score: 11, avg_rating: 4.5, developer: "G" });
    const as = r("en", "panda", "App Store", 40, { volume_score: 5, difficulty_score: 29, avg_rating: 3.1, developer: "A", category: "Kids" });
    const cases: [string, StoredKeywordResult[], Partial<StoredKeywordResult>][] = [
      ["Google Play best, read first", [gp, as], { volume_score: 15, difficulty_score: 11, avg_rating: 4.5, developer: "G", category: "Kids" }],
      ["Google Play best, read last", [as, gp], { volume_score: 15, difficulty_score: 11, avg_rating: 4.5, developer: "G", category: "Kids" }],
      ["App Store best", [gp, { ...as, opportunity_score: 80 }], { volume_score: 5, difficulty_score: 29, avg_rating: 3.1, developer: "A" }],
      ["App Store best, read first", [{ ...as, opportunity_score: 80 }, gp], { volume_score: 5, difficulty_score: 29, avg_rating: 3.1, developer: "A" }],
      // The best store not yet scored: the other store's figures until it is.
      ["best store without figures", [{ ...gp, volume_score: undefined, difficulty_score: null }, as], { volume_score: 5, difficulty_score: 29 }],
    ];
    for (const [name, results, figures] of cases) {
      const [g] = groupKeywordResults(results);
      expect(g, name).toMatchObject(figures);
    }
  });

  it("keeps optional fields in the order they were first set (the JSON export's order)", () => {
    const [g] = groupKeywordResults([r("en", "a", "App Store", 10, { category: "Health", avg_rating: 4.2 })]);
    expect(Object.keys(g)).toEqual([
      "key", "language", "english_keyword", "translated_keyword", "gp_apps", "as_apps", "gp_top_apps", "as_top_apps",
      "gp_top_app_urls", "as_top_app_urls", "best_score", "score_label", "order", "as_score", "avg_rating", "category",
    ]);
    expect(JSON.parse(resultsJson([g]))).toEqual([g]);
  });
});

describe("tiers", () => {
  it.each([
    [71, "golden"],
    [70, "medium"],
    [40, "medium"],
    [39, "high"],
  ] as const)("%i is %s", (score, tier) => {
    expect(opportunityTier(score)).toBe(tier);
  });

  it("70 is not golden in the live figures, 71 is", () => {
    const rows = groupKeywordResults([r("en", "a", "Google Play", 70), r("it", "b", "App Store", 71)]);
    expect(liveStats(rows)).toEqual({ keywords: 2, golden: 1, avgScore: 71, languages: 2 });
    expect(liveStats([])).toEqual({ keywords: 0, golden: 0, avgScore: 0, languages: 0 });
  });
});

describe("step indicator", () => {
  it.each([
    ["browser", 0], ["url", 0], ["connectivity", 0], ["brainstorming", 0], ["keywords_ready", 0], ["translate", 0],
    ["scraping", 1], ["result", 1], ["detail_scrape", 2], ["ai_extract", 2], ["ai_reviews", 3], ["scoring", 4],
    ["step1", 0], ["step5", 4], ["init", -1], ["cookies", -1], ["done", -1], ["", -1], ["toString", -1],
  ] as const)("%s maps to %i", (step, segment) => {
    expect(stepSegment(step)).toBe(segment);
  });

  it("marks segments complete, active or idle", () => {
    expect([0, 1, 2, 3, 4].map((i) => segmentState(i, 2, "running"))).toEqual(["complete", "complete", "active", "idle", "idle"]);
    expect([0, 4].map((i) => segmentState(i, -1, "done"))).toEqual(["complete", "complete"]);
    expect(segmentState(2, 2, "error")).toBe("idle");
    expect(segmentState(0, -1, "running")).toBe("idle");
  });
});

describe("live window", () => {
  it("with 101 groups shows rows 2 to 101 and hides one", () => {
    const groups = Array.from({ length: 101 }, (_, i) => i + 1);
    const { rows, hidden } = liveWindow(groups);
    expect(hidden).toBe(1);
    expect(rows).toHaveLength(100);
    expect(rows[0]).toBe(2);
    expect(rows[99]).toBe(101);
    expect(liveWindow([1, 2]).hidden).toBe(0);
  });

  it("colours log lines", () => {
    expect(logLineTone("Scan complete")).toBe("accent");
    expect(logLineTone("Error: x")).toBe("danger");
    expect(logLineTone("Scan stopped by user.")).toBe("warn");
    expect(logLineTone("Scraping")).toBe("plain");
  });
});

describe("report filter and sort", () => {
  const rows = groupKeywordResults([
    r("it", "sleep", "Google Play", 80, { translated_keyword: "sonno" }),
    r("en", "Rain", "Google Play", 50),
    r("de", "calm", "App Store", 30, { translated_keyword: "Ruhe" }),
    r("en", "alpha", "App Store", 80),
  ]);

  it("filters by language, text in either keyword and the minimum score", () => {
    expect(filterGroups(rows, { language: "", text: "", minScore: 0 })).toHaveLength(4);
    expect(filterGroups(rows, { language: "en", text: "", minScore: 0 }).map((g) => g.english_keyword)).toEqual(["Rain", "alpha"]);
    expect(filterGroups(rows, { language: "", text: "ruh", minScore: 0 }).map((g) => g.english_keyword)).toEqual(["calm"]);
    expect(filterGroups(rows, { language: "", text: "", minScore: 80 }).map((g) => g.english_keyword)).toEqual(["sleep", "alpha"]);
  });

  it.each([
    [{ key: "score", dir: "desc" }, ["alpha", "sleep", "Rain", "calm"]],
    [{ key: "score", dir: "asc" }, ["calm", "Rain", "sleep", "alpha"]],
    [{ key: "language", dir: "asc" }, ["calm", "Rain", "alpha", "sleep"]],
    [{ key: "keyword", dir: "asc" }, ["alpha", "calm", "Rain", "sleep"]],
  ] as const)("%j", (sort, order) => {
    expect(sortGroups(rows, sort).map((g) => g.english_keyword)).toEqual(order);
  });
});

describe("favourites and exports", () => {
  it.each([
    [{ gp_score: 50 }, "Google Play"],
    [{ as_score: 50 }, "App Store"],
    [{ gp_score: 50, as_score: 50 }, "Google Play"],
    [{ gp_score: 49, as_score: 50 }, "App Store"],
  ] as const)("%j is saved under %s", (g, store) => {
    expect(favoriteStore(g)).toBe(store);
  });

  it("builds the results CSV with empty absent scores, rounded figures and guarded titles", () => {
    const rows = groupKeywordResults([
      r("ja", "sleep", "Google Play", 72, { translated_keyword: "睡眠", top_app_titles: ["=Evil()", 'A "B"'], volume_score: 33.5, difficulty_score: 12.4 }),
    ]);
    expect(resultsCsv(rows).split("\n")).toEqual([
      "Language,English Keyword,Translated Keyword,GP Score,AS Score,Best Score,Volume,Difficulty,GP Top Apps,AS Top Apps",
      '"ja","sleep","睡眠",72,,72,34,12,"\'=Evil(); A ""B""",""'.replace('"ja"', "ja"),
    ]);
    const broken = groupKeywordResults([r("en", "\n=1", "Google Play", 5, { translated_keyword: "\r\n+1" })]);
    expect(resultsCsv(broken)).toContain(`"'\n=1","'\r\n+1"`);
  });

  it("copies distinct translated keywords one per line", () => {
    const rows = groupKeywordResults([r("en", "a", "Google Play", 1), r("it", "b", "Google Play", 1, { translated_keyword: "a" })]);
    expect(copyText(rows)).toEqual({ text: "a", count: 1 });
  });

  const mover = (m: Partial<TopMover>): TopMover => ({
    keyword: "panda",
    language: "en",
    latest_score: 0,
    prev_score: 0,
    delta: 0,
    store: "Google Play",
    latest_scan_id: 2,
    ...m,
  });

  it("marks top movers: delta 3 is flat, 4 rises, -4 falls", () => {
    const map = topMoverTrend([mover({ keyword: "a", delta: 3 }), mover({ keyword: "b", delta: 4 }), mover({ keyword: "c", language: "de", delta: -4 })], 2);
    const mark = (keyword: string, language: string) => trendMarkFor(map, { translated_keyword: keyword, language, gp_score: 50 });
    expect(mark("a", "en")?.direction).toBe(0);
    expect(mark("b", "en")?.direction).toBe(1);
    expect(mark("c", "de")?.direction).toBe(-1);
  });

  it("marks a row with its best store's change, and only in the report of the mover's newest scan", () => {
    const movers = [mover({ store: "Google Play", delta: 2 }), mover({ store: "App Store", delta: -54 })];
    const cases: [string, number | null, { gp_score?: number; as_score?: number }, number | undefined][] = [
      ["Google Play best", 2, { gp_score: 60, as_score: 24 }, 2],
      ["App Store best", 2, { gp_score: 20, as_score: 24 }, -54],
      ["only the App Store scored", 2, { as_score: 24 }, -54],
      ["an older scan's report", 1, { gp_score: 60, as_score: 24 }, undefined],
      ["no scan id", null, { gp_score: 60, as_score: 24 }, undefined],
    ];
    for (const [name, scanId, scores, delta] of cases) {
      const map = topMoverTrend(movers, scanId);
      expect(trendMarkFor(map, { translated_keyword: "panda", language: "en", ...scores })?.delta, name).toBe(delta);
    }
    // A mover of the App Store alone leaves a row whose best score is Google Play's unmarked.
    const asOnly = topMoverTrend([mover({ store: "App Store", delta: -54 })], 2);
    expect(trendMarkFor(asOnly, { translated_keyword: "panda", language: "en", gp_score: 60, as_score: 24 })).toBeUndefined();
  });
});

describe("trend dialog", () => {
  const p = (scan_id: number, store: string, score: number, day: number): TrendPoint => ({
    score,
    timestamp: `2026-01-0${day} 10:00:00`,
    scan_id,
    store,
  });

  const lines = (pts: TrendPoint[]) =>
    trendLines(pts).map((l) => ({ ...l, coords: l.coords.map((c) => ({ x: c.x, y: Math.round(c.y * 100) / 100 })) }));

  it("never reads the two stores of one scan as a change", () => {
    const oneScan = [p(1, "App Store", 78, 1), p(1, "Google Play", 58, 1)];
    expect(hasTrend(oneScan)).toBe(false);
    expect(lines(oneScan)).toEqual([
      { store: "Google Play", coords: [{ x: 200, y: 64.6 }] },
      { store: "App Store", coords: [{ x: 200, y: 38.6 }] },
    ]);
    expect(trendRows(oneScan).map((row) => row.change)).toEqual([null, null]);
    // Moving to the other store is no trend either.
    expect(hasTrend([p(1, "Google Play", 58, 1), p(2, "App Store", 24, 2)])).toBe(false);
  });

  it("draws one line per store over a shared axis of scans, 0..100 mapped to 140..10", () => {
    const pts = [p(1, "App Store", 78, 1), p(1, "Google Play", 0, 1), p(2, "Google Play", 100, 2), p(3, "App Store", 24, 3), p(3, "Google Play", 40, 3)];
    expect(hasTrend(pts)).toBe(true);
    expect(lines(pts)).toEqual([
      {
        store: "Google Play",
        coords: [
          { x: 10, y: 140 },
          { x: 200, y: 10 },
          { x: 390, y: 88 },
        ],
      },
      {
        store: "App Store",
        coords: [
          { x: 10, y: 38.6 },
          { x: 390, y: 108.8 },
        ],
      },
    ]);
    expect(trendRows(pts)).toEqual([
      { date: "2026-01-01", store: "App Store", score: 78, change: null },
      { date: "2026-01-01", store: "Google Play", score: 0, change: null },
      { date: "2026-01-02", store: "Google Play", score: 100, change: 100 },
      { date: "2026-01-03", store: "App Store", score: 24, change: -54 },
      { date: "2026-01-03", store: "Google Play", score: 40, change: -60 },
    ]);
  });
});

