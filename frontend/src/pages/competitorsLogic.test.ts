import { describe, expect, it } from "vitest";
import {
  competitorsCsv,
  competitorsJson,
  descriptionText,
  downloadsNumber,
  filterCompetitors,
  marketGap,
  shownDescription,
  storePage,
  topRated,
  viewCounts,
  type ProjectCompetitor,
} from "./competitorsLogic";

const app = (over: Partial<ProjectCompetitor>): ProjectCompetitor => ({ app_id: "com.example.app", name: "Example", store: "Google Play", scan_id: 1, ...over });

describe("downloadsNumber", () => {
  it.each([
    ["100,000+", 100000],
    ["1.000.000+", 1000000],
    ["500+", 500],
    ["", 0],
    [null, 0],
    ["many", 0],
  ])("%s -> %i", (text, n) => {
    expect(downloadsNumber(text)).toBe(n);
  });
});

describe("marketGap", () => {
  it.each([
    ["GP 100,000+ rated 3.9", app({ download_count: "100,000+", avg_rating: 3.9 }), true],
    ["GP 100,000+ rated 4.0", app({ download_count: "100,000+", avg_rating: 4.0 }), false],
    ["GP 100,000+ without rating", app({ download_count: "100,000+" }), false],
    ["GP 100,000+ rated 0", app({ download_count: "100,000+", avg_rating: 0 }), false],
    ["GP 50,000+ rated 3", app({ download_count: "50,000+", avg_rating: 3 }), false],
    ["AS 5,000 ratings rated 3.5", app({ store: "App Store", rating_count: 5000, avg_rating: 3.5 }), true],
    ["AS 4,999 ratings rated 3.5", app({ store: "App Store", rating_count: 4999, avg_rating: 3.5 }), false],
    ["AS downloads do not count", app({ store: "App Store", download_count: "1,000,000+", avg_rating: 3.5 }), false],
  ])("%s: %s", (_name, row, expected) => {
    expect(marketGap(row)).toBe(expected);
  });
});

describe("topRated", () => {
  it.each([
    [{ avg_rating: 4.8, rating_count: 100 }, true],
    [{ avg_rating: 4.8, rating_count: 99 }, false],
    [{ avg_rating: 0, rating_count: 1000 }, false],
    [{ rating_count: 1000 }, false],
    [{ avg_rating: 2.1, rating_count: 300 }, true],
  ])("%j -> %s", (over, expected) => {
    expect(topRated(app(over))).toBe(expected);
  });
});

describe("filterCompetitors", () => {
  const rows = [
    app({ app_id: "a", name: "Alpha Notes", developer: "Zed Labs", category: "Productivity", store: "Google Play", language: "en", download_count: "1,000,000+", avg_rating: 3.2, rating_count: 900 }),
    app({ app_id: "b", name: "Beta", developer: "Notes Inc", store: "App Store", language: "de", avg_rating: 3.8, rating_count: 9000 }),
    app({ app_id: "c", name: "Gamma", category: "Tools", store: "Google Play", language: "en", download_count: "500,000+", avg_rating: 3.1, rating_count: 900 }),
    app({ app_id: "d", name: "Delta", store: "App Store", language: "en", avg_rating: 4.9, rating_count: 9000 }),
  ];
  const none = { search: "", store: "", language: "", view: "" as const };

  it("searches name, developer and category, case-insensitively", () => {
    expect(filterCompetitors(rows, { ...none, search: "NOTES" }).map((r) => r.app_id)).toEqual(["a", "b"]);
    expect(filterCompetitors(rows, { ...none, search: "tools" }).map((r) => r.app_id)).toEqual(["c"]);
  });

  it("filters by store and language", () => {
    expect(filterCompetitors(rows, { ...none, store: "App Store" }).map((r) => r.app_id)).toEqual(["b", "d"]);
    expect(filterCompetitors(rows, { ...none, store: "App Store", language: "en" }).map((r) => r.app_id)).toEqual(["d"]);
  });

  it("orders market gaps by rating count, then the lower rating first", () => {
    expect(filterCompetitors(rows, { ...none, view: "market-gap" }).map((r) => r.app_id)).toEqual(["b", "c", "a"]);
  });

  it("caps Top Rated at 50, most-reviewed then best-rated first", () => {
    const many = Array.from({ length: 70 }, (_, i) => app({ app_id: `x${i}`, avg_rating: 4 + (i % 10) / 10, rating_count: 100 + Math.floor(i / 2) }));
    const top = filterCompetitors(many, { ...none, view: "top-rated" });
    expect(top).toHaveLength(50);
    expect(top[0].app_id).toBe("x69");
    expect(top[1].app_id).toBe("x68");
    expect(viewCounts(many)).toEqual({ all: 70, marketGap: 0, topRated: 50 });
  });
});

describe("descriptions", () => {
  it("turns line-break tags into line breaks and drops every other tag as text", () => {
    expect(descriptionText("Fast<br>Simple<BR/>Free<br />!")).toBe("Fast\nSimple\nFree\n!");
    expect(descriptionText('<b>Bold</b> <a href="x">link</a><script>alert(1)</script><img src=x onerror=alert(1)>')).toBe("Bold linkalert(1)");
    expect(descriptionText("Tom &amp; Jerry &lt;b&gt; &#39;hi&#39; &#x41;")).toBe("Tom & Jerry <b> 'hi' A");
    expect(descriptionText(null)).toBe("");
  });

  it.each([
    [1000, false],
    [1001, true],
  ])("a description of %i characters shows '...': %s", (length, ellipsis) => {
    const shown = shownDescription("x".repeat(length));
    expect(shown.endsWith("...")).toBe(ellipsis);
    expect(shown.replace(/\.\.\.$/, "")).toHaveLength(1000);
  });
});

describe("storePage", () => {
  it("moves a stored address to the row's language, or builds one from the app id", () => {
    expect(storePage(app({ store_url: "https://play.google.com/store/apps/details?id=com.x&hl=en&gl=us", language: "de" }))).toBe(
      "https://play.google.com/store/apps/details?id=com.x&hl=de&gl=de",
    );
    expect(storePage(app({ app_id: "com.y" }))).toBe("https://play.google.com/store/apps/details?id=com.y&hl=en&gl=us");
    expect(storePage(app({ store: "App Store", app_id: "123", language: "ja" }))).toBe("https://apps.apple.com/jp/app/id123?l=ja");
  });
});

describe("exports", () => {
  const header = '"Name","Store","Language","Rating","Rating Count","Downloads","Developer","Category","App ID","Store URL","Description"';

  it("writes only the BOM and the header, or an empty array, without rows", () => {
    expect(competitorsCsv([])).toBe(`\ufeff${header}`);
    expect(competitorsJson([])).toBe("[]");
  });

  it("quotes every cell, keeps each record on one line and guards formulas", () => {
    const csv = competitorsCsv(
      [
        app({ name: '=HYPERLINK("x")', developer: 'A "B"', avg_rating: 3.94, rating_count: 12345, download_count: "100,000+", description: "One<br>Two\r\n\r\nThree<b>!</b>", language: "en" }),
        app({ name: "Plain", app_id: "com.p" }),
      ],
      "en",
    );
    const lines = csv.slice(1).split("\n");
    expect(lines).toHaveLength(3);
    expect(lines[0]).toBe(header);
    expect(lines[1]).toBe(
      `"'=HYPERLINK(""x"")","Google Play","en","3.9","12,345","100,000+","A ""B""","","com.example.app","https://play.google.com/store/apps/details?id=com.example.app&hl=en&gl=us","One Two Three!"`,
    );
    expect(lines[2]).toBe('"Plain","Google Play","","","","","","","com.p","https://play.google.com/store/apps/details?id=com.p&hl=en&gl=us",""');
  });

  it("guards a formula that flattening a line break uncovers", () => {
    const csv = competitorsCsv([app({ name: "\r=1", developer: "\n+1", category: "\r\n\r\n@x", app_id: "a\n=b" })]);
    const cells = csv.slice(1).split("\n")[1].split(",");
    expect(cells[0]).toBe(`"' =1"`);
    expect(cells[6]).toBe(`"' +1"`);
    expect(cells[7]).toBe(`"' @x"`);
    expect(cells[8]).toBe('"a =b"');
  });

  it("writes the JSON objects with the store page and a plain description", () => {
    const out = JSON.parse(competitorsJson([app({ description: "<p>Hi</p>", avg_rating: 4.5, rating_count: 10 })]));
    expect(out).toEqual([
      {
        name: "Example",
        store: "Google Play",
        language: null,
        avg_rating: 4.5,
        rating_count: 10,
        download_count: null,
        developer: null,
        category: null,
        app_id: "com.example.app",
        store_url: "https://play.google.com/store/apps/details?id=com.example.app&hl=en&gl=us",
        description: "Hi",
      },
    ]);
    expect(competitorsJson([app({})])).toContain('\n  {\n    "name": "Example"');
  });
});
