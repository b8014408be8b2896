import { describe, expect, it } from "vitest";
import {
  customKeywordsIdea,
  favoritesCsv,
  filterFavorites,
  filterScans,
  formatScanTime,
  nextSort,
  historyFirstDir,
  pageOf,
  parseKeywordList,
  prefillFromFavorites,
  prefillFromQuery,
  rangeText,
  rescanPrefill,
  sortScans,
  toggleFavoritesPage,
  type FavoriteEntry,
  type ScanSummary,
} from "./logic";

describe("the custom keyword list", () => {
  it("splits at commas and line breaks, trims, drops empties and repeats in first-seen order", () => {
    expect(parseKeywordList(" sleep sounds ,, white noise\nsleep sounds\r\n  rain  ,\n\nwhite noise ")).toEqual([
      "sleep sounds",
      "white noise",
      "rain",
    ]);
  });

  it("keeps the first 50 of 60, and the idea names the first three", () => {
    const text = Array.from({ length: 60 }, (_, i) => `kw${i}`).join(",");
    const list = parseKeywordList(text);
    expect(list).toHaveLength(50);
    expect(list[49]).toBe("kw49");
    expect(customKeywordsIdea(list)).toBe("Custom keywords: kw0, kw1, kw2...");
  });

  it("repeats are exact text: case differs, both stay", () => {
    expect(parseKeywordList("Rain,rain,rain")).toEqual(["Rain", "rain"]);
    expect(parseKeywordList(" , \n ")).toEqual([]);
  });
});

describe("re-scan of a stored scan", () => {
  it("a scan of the user's own keywords runs again with every keyword and language, not as an idea", () => {
    const keywords = ["sleep sounds", "white noise", "rain", "fan noise"];
    const scan = { app_idea: customKeywordsIdea(keywords), chosen_languages: "en,de" };
    expect(rescanPrefill(scan, keywords)).toEqual({ idea: "", languages: ["en", "de"], customKeywords: keywords });
    // Without stored keywords there is nothing to scan again (never the stand-in idea).
    expect(rescanPrefill(scan, [])).toBeNull();
    expect(rescanPrefill(scan, null)).toBeNull();
  });

  it("an idea scan runs again from its idea", () => {
    expect(rescanPrefill({ app_idea: "A sleep app", chosen_languages: "fr" }, null)).toEqual({ idea: "A sleep app", languages: ["fr"] });
  });
});

describe("query prefill", () => {
  const q = (s: string) => new URLSearchParams(s);
  it.each([
    ["keywords=" + encodeURIComponent('["a","b"]'), { idea: "", languages: ["en"], customKeywords: ["a", "b"] }],
    // Percent-encoded once more than the query decoding undoes.
    ["keywords=" + encodeURIComponent(encodeURIComponent('["x y"]')), { idea: "", languages: ["en"], customKeywords: ["x y"] }],
    ["keywords=not-json", null],
    ["keywords=" + encodeURIComponent('{"a":1}'), null],
    ["keywords=" + encodeURIComponent("[1,2]"), null],
    ["scanIdea=Sleep%20app&scanLang=ja", { idea: "Sleep app", languages: ["ja"] }],
    ["scanIdea=Sleep", { idea: "Sleep", languages: ["en"] }],
    ["", null],
  ])("%s", (query, out) => {
    expect(prefillFromQuery(q(query))).toEqual(out);
  });
});

const scan = (id: number, app_idea: string, result_count: number): ScanSummary => ({
  id,
  app_idea,
  result_count,
  timestamp: "2026-12-17 10:00:00",
  chosen_languages: "en",
  error_count: 0,
  status: "done",
});

describe("scan history sort and filter", () => {
  const scans = [scan(1, "Banana", 5), scan(2, "apple", 9), scan(3, "Cherry", 5), scan(4, "apple pie", 1)];

  it("filters on the idea, case-insensitive and trimmed", () => {
    expect(filterScans(scans, "  APPLE ").map((s) => s.id)).toEqual([2, 4]);
    expect(filterScans(scans, "")).toHaveLength(4);
  });

  it.each([
    [{ key: "date", dir: "desc" }, [4, 3, 2, 1]],
    [{ key: "date", dir: "asc" }, [1, 2, 3, 4]],
    [{ key: "name", dir: "asc" }, [2, 4, 1, 3]],
    [{ key: "results", dir: "asc" }, [4, 1, 3, 2]],
    [{ key: "results", dir: "desc" }, [2, 3, 1, 4]],
  ] as const)("%j", (sort, ids) => {
    expect(sortScans(scans, sort).map((s) => s.id)).toEqual(ids);
  });

  it("flips the active key and starts others in their own direction", () => {
    expect(nextSort({ key: "date", dir: "desc" }, "date", historyFirstDir)).toEqual({ key: "date", dir: "asc" });
    expect(nextSort({ key: "date", dir: "desc" }, "name", historyFirstDir)).toEqual({ key: "name", dir: "asc" });
    expect(nextSort({ key: "name", dir: "asc" }, "date", historyFirstDir)).toEqual({ key: "date", dir: "desc" });
  });

  it("pages and counts", () => {
    const list = Array.from({ length: 23 }, (_, i) => i);
    const p3 = pageOf(list, 3, 10);
    expect(p3.rows).toEqual([20, 21, 22]);
    expect(rangeText(p3, "scan", "scans")).toBe("21–23 of 23 scans");
    expect(rangeText(pageOf([1], 1, 10), "scan", "scans")).toBe("1–1 of 1 scan");
    expect(rangeText(pageOf([], 1, 10), "scan", "scans")).toBe("0 scans");
    expect(pageOf(list, 9, 10).page).toBe(3);
  });

  it("shows stored UTC times locally and unreadable text unchanged", () => {
    expect(formatScanTime("yesterday")).toBe("yesterday");
    const shown = formatScanTime("2026-03-04 05:06:07", "en-US");
    expect(shown).toMatch(/2026/);
    expect(shown).toMatch(/Mar/);
  });
});

const fav = (id: number, keyword: string, language: string, extra: Partial<FavoriteEntry> = {}): FavoriteEntry => ({
  id,
  keyword,
  language,
  score: 80,
  score_label: "Golden",
  store: "Google Play",
  source_scan_id: 1,
  notes: "",
  created_at: "2026-12-17 10:00:00",
  ...extra,
});

describe("favourites", () => {
  it("filters on keyword or language code", () => {
    const list = [fav(1, "Sleep", "en"), fav(2, "sonno", "it"), fav(3, "calm", "ja")];
    expect(filterFavorites(list, "IT").map((f) => f.id)).toEqual([2]);
    expect(filterFavorites(list, "s").map((f) => f.id)).toEqual([1, 2]);
  });

  it("starts a scan with their keywords in their distinct languages", () => {
    expect(prefillFromFavorites([fav(1, "a", "it"), fav(2, "b", "it"), fav(3, "c", "ja")])).toEqual({
      idea: "",
      languages: ["it", "ja"],
      customKeywords: ["a", "b", "c"],
    });
    expect(prefillFromFavorites([fav(1, "a", "")]).languages).toEqual(["en"]);
  });

  it("exports CSV with quoted texts, empty nulls and formula guards", () => {
    const csv = favoritesCsv([
      fav(1, 'say "hi"', "en", { notes: "n" }),
      fav(2, "=cmd|' /C calc'!A0", "it", { score: null, score_label: null, store: null, notes: undefined }),
    ]);
    expect(csv.split("\n")).toEqual([
      "Keyword,Language,Score,Label,Store,Notes",
      '"say ""hi""",en,80,"Golden","Google Play","n"',
      "\"'=cmd|' /C calc'!A0\",it,,,,",
    ]);
    // A line break before a formula is guarded too (the cell keeps it inside its quotes).
    expect(favoritesCsv([fav(3, "\n=1", "en", { notes: " +2" })])).toContain(`"'\n=1",en,80,"Golden","Google Play","' +2"`);
  });

  it("the header checkbox selects the page, or clears everything when the page is all selected", () => {
    expect([...toggleFavoritesPage(new Set([9]), [1, 2])]).toEqual([1, 2]);
    expect([...toggleFavoritesPage(new Set([1, 2, 9]), [1, 2])]).toEqual([]);
  });
});
