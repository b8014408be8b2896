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
  topMoverTrend,
  trendCoordinates,
  trendRows,
  type StoredKeywordResult,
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
  });

  it("copies distinct translated keywords one per line", () => {
    const rows = groupKeywordResults([r("en", "a", "Google Play", 1), r("it", "b", "Google Play", 1, { translated_keyword: "a" })]);
    expect(copyText(rows)).toEqual({ text: "a", count: 1 });
  });

  it("marks top movers: delta 3 is flat, 4 rises, -4 falls", () => {
    const map = topMoverTrend([
      { keyword: "a", language: "en", latest_score: 0, prev_score: 0, delta: 3 },
      { keyword: "b", language: "en", latest_score: 0, prev_score: 0, delta: 4 },
      { keyword: "c", language: "de", latest_score: 0, prev_score: 0, delta: -4 },
    ]);
    expect(map.get("a|en")?.direction).toBe(0);
    expect(map.get("b|en")?.direction).toBe(1);
    expect(map.get("c|de")?.direction).toBe(-1);
  });
});

describe("trend dialog", () => {
  it("places a single point in the middle", () => {
    expect(trendCoordinates([{ score: 50, timestamp: "2026-01-01 00:00:00" }])).toEqual([{ x: 200, y: 75 }]);
  });

  it("spreads points over 10..390 and maps 0..100 to 140..10", () => {
    const pts = [
      { score: 0, timestamp: "2026-01-01 10:00:00" },
      { score: 100, timestamp: "2026-01-02 10:00:00" },
      { score: 40, timestamp: "2026-01-03 10:00:00" },
    ];
    expect(trendCoordinates(pts)).toEqual([
      { x: 10, y: 140 },
      { x: 200, y: 10 },
      { x: 390, y: 88 },
    ]);
    expect(trendRows(pts)).toEqual([
      { date: "2026-01-01", score: 0, change: null },
      { date: "2026-01-02", score: 100, change: 100 },
      { date: "2026-01-03", score: 40, change: -60 },
    ]);
  });
});
