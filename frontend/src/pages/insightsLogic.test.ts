import { describe, expect, it } from "vitest";
import {
  bandWidths,
  chartPaths,
  chartPoints,
  chartRange,
  historyChanges,
  keywordBarWidth,
  keywordScale,
  languageOptions,
  languageScale,
  sameMover,
  splitMovers,
  type TopMover,
} from "./insightsLogic";

const p = (position: number) => ({ position, scanned_at: "2026-12-01 10:00:00", scan_id: position });

describe("chartRange", () => {
  it.each([
    ["no points", [], 0, 100],
    ["a spread", [40, 60, 52], 35, 65],
    ["equal positions get 10 around them", [50, 50], 45, 55],
    ["kept within 0..100", [2, 98], 0, 100],
    ["a single point", [70], 65, 75],
  ])("%s", (_name, positions, low, high) => {
    expect(chartRange((positions as number[]).map(p))).toEqual({ low, high });
  });
});

describe("chartPoints", () => {
  it("spreads the points from x 10 to 390 and maps the range onto y 140..10", () => {
    const pts = [40, 60, 50].map(p);
    expect(chartPoints(pts)).toEqual([
      { x: 10, y: 140 - (5 / 30) * 130 },
      { x: 200, y: 140 - (25 / 30) * 130 },
      { x: 390, y: 140 - (15 / 30) * 130 },
    ]);
  });

  it("puts a single point in the middle", () => {
    expect(chartPoints([p(70)])).toEqual([{ x: 200, y: 75 }]);
  });

  it("survives an empty range (all points at 100 and 0..100 clamps)", () => {
    const coords = chartPoints([p(100), p(100)], { low: 100, high: 100 });
    expect(coords.map((c) => c.y)).toEqual([140, 140]);
  });

  it("builds the line and the closed area under it", () => {
    const { line, area } = chartPaths([{ x: 10, y: 20 }, { x: 390, y: 100 }]);
    expect(line).toBe("M10,20 L390,100");
    expect(area).toBe("M10,20 L390,100 L390,150 L10,150 Z");
    expect(chartPaths([])).toEqual({ line: "", area: "" });
  });
});

describe("splitMovers", () => {
  const m = (keyword: string, delta: number, language = "en"): TopMover => ({
    keyword,
    language,
    latest_score: 50 + delta,
    prev_score: 50,
    delta,
    store: "Google Play",
    latest_scan_id: 2,
  });
  const movers = [m("a", 3), m("b", -10), m("c", 12), m("d", 0), m("e", -2), m("f", 20, "de"), m("g", -30, "de")];

  it("splits risers (largest first) from fallers (largest fall first) and drops the unmoved", () => {
    const { improving, declining } = splitMovers(movers);
    expect(improving.map((x) => x.keyword)).toEqual(["f", "c", "a"]);
    expect(declining.map((x) => x.keyword)).toEqual(["g", "b", "e"]);
  });

  it("keeps only the chosen language", () => {
    const { improving, declining } = splitMovers(movers, "de");
    expect(improving.map((x) => x.keyword)).toEqual(["f"]);
    expect(declining.map((x) => x.keyword)).toEqual(["g"]);
    expect(splitMovers(movers, "ja")).toEqual({ improving: [], declining: [] });
  });
});

describe("bars", () => {
  it.each([
    [80, 80, 100],
    [40, 80, 50],
    [4, 80, 8],
    [0, 80, 8],
    [7.9, 100, 8],
  ])("a keyword bar of %d on a scale of %d is %d%% wide", (avg, scale, width) => {
    expect(keywordBarWidth(avg, scale)).toBeCloseTo(width);
  });

  it("scales by the best average (100 without keywords) and the largest language count (1 without)", () => {
    expect(keywordScale([{ avg_score: 61.5 }, { avg_score: 88 }])).toBe(88);
    expect(keywordScale([])).toBe(100);
    expect(languageScale([{ count: 3 }, { count: 12 }])).toBe(12);
    expect(languageScale([])).toBe(1);
  });

  it("splits the score bands by share, all zero without rows", () => {
    expect(bandWidths({ score_high: 1, score_medium: 1, score_low: 2 })).toEqual({ high: 25, medium: 25, low: 50 });
    expect(bandWidths({ score_high: 0, score_medium: 0, score_low: 0 })).toEqual({ high: 0, medium: 0, low: 0 });
  });

  it("lists the project's languages sorted by code", () => {
    expect(languageOptions({ language_dist: [{ language: "ja", count: 9 }, { language: "de", count: 3 }] })).toEqual(["de", "ja"]);
    expect(languageOptions(null)).toEqual([]);
  });
});

describe("history", () => {
  it("tells a keyword's movers in the two stores apart", () => {
    const gp: TopMover = { keyword: "panda", language: "en", latest_score: 60, prev_score: 58, delta: 2, store: "Google Play", latest_scan_id: 2 };
    const as: TopMover = { ...gp, latest_score: 24, prev_score: 78, delta: -54, store: "App Store" };
    expect(sameMover(gp, { ...gp })).toBe(true);
    expect(sameMover(gp, as)).toBe(false);
    expect(sameMover({ ...gp, language: "de" }, gp)).toBe(false);
    expect(sameMover(null, gp)).toBe(false);
  });

  it("gives each point its change against the previous one", () => {
    expect(historyChanges([p(40), p(55), p(50), p(50)])).toEqual([null, 15, -5, 0]);
  });
});
