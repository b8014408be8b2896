import { describe, expect, it } from "vitest";
import { compareScans, compareTabs, pageSlice, type CompareResult } from "./compareRows";

const r = (keyword: string, score: number, store = "Google Play", language = "en"): CompareResult => ({
  language,
  translated_keyword: keyword,
  store,
  opportunity_score: score,
});

describe("compareScans", () => {
  it("classifies each key and sorts by change, keeping A's then B's order within a change", () => {
    const a = [r("alpha", 80), r("beta", 60), r("gamma", 50), r("delta", 40), r("eps", 30)];
    const b = [r("zeta", 90), r("gamma", 70), r("alpha", 60), r("beta", 60), r("eta", 20)];
    const c = compareScans(a, b);
    expect(c.rows.map((row) => [row.keyword, row.change, row.scoreA, row.scoreB])).toEqual([
      ["zeta", "added", null, 90],
      ["eta", "added", null, 20],
      ["gamma", "improved", 50, 70],
      ["alpha", "declined", 80, 60],
      ["delta", "removed", 40, null],
      ["eps", "removed", 30, null],
      ["beta", "same", 60, 60],
    ]);
    expect(c.counts).toEqual({ added: 2, improved: 1, declined: 1, removed: 2, same: 1 });
    expect([c.total, c.onlyA, c.shared, c.onlyB]).toEqual([7, 2, 3, 2]);
  });

  it("keeps stores apart: a keyword kept only on Google Play is removed from the App Store", () => {
    const a = [r("panda", 50, "Google Play"), r("panda", 55, "App Store")];
    const cases: [number, string][] = [[50, "same"], [61, "improved"], [42, "declined"]];
    for (const [scoreB, change] of cases) {
      const c = compareScans(a, [r("panda", scoreB, "Google Play")]);
      expect(c.rows.map((row) => [row.store, row.change])).toEqual(
        change === "improved" || change === "declined"
          ? [["Google Play", change], ["App Store", "removed"]]
          : [["App Store", "removed"], ["Google Play", "same"]],
      );
    }
  });

  it("keys by language too, and a later duplicate within one scan replaces the earlier", () => {
    const c = compareScans([r("ciao", 40, "Google Play", "it"), r("ciao", 45, "Google Play", "it")], [r("ciao", 45, "Google Play", "es")]);
    expect(c.rows.map((row) => [row.language, row.change, row.scoreA])).toEqual([
      ["es", "added", null],
      ["it", "removed", 45],
    ]);
  });

  it("a scan compared with itself has only unchanged rows and the tabs All and Same", () => {
    const a = [r("one", 10), r("two", 90, "App Store")];
    const c = compareScans(a, a);
    expect(c.rows.every((row) => row.change === "same")).toBe(true);
    expect(compareTabs(c).map((t) => [t.label, t.count])).toEqual([["All", 2], ["Same", 2]]);
  });

  it("two empty scans give one tab All with 0", () => {
    const c = compareScans([], []);
    expect(compareTabs(c)).toEqual([{ id: "", label: "All", count: 0 }]);
    expect(pageSlice(c.rows, 1, 25)).toEqual({ rows: [], first: 0, last: 0, pages: 1 });
  });

  it("lists the change tabs with rows in tab order: new, removed, improved, declined, same", () => {
    const c = compareScans([r("a", 10), r("b", 20), r("c", 30)], [r("a", 20), r("b", 10), r("d", 5)]);
    expect(compareTabs(c).map((t) => t.label)).toEqual(["All", "New", "Removed", "Improved", "Declined"]);
  });
});

describe("pageSlice", () => {
  const items = Array.from({ length: 60 }, (_, i) => i);
  it.each([
    [1, 25, 1, 25, 3],
    [3, 25, 51, 60, 3],
    [9, 25, 51, 60, 3],
    [2, 50, 51, 60, 2],
    [1, 100, 1, 60, 1],
  ])("page %i of size %i shows %i-%i of %i pages", (page, size, first, last, pages) => {
    const s = pageSlice(items, page, size);
    expect([s.first, s.last, s.pages]).toEqual([first, last, pages]);
    expect(s.rows.length).toBe(last - first + 1);
  });
});
