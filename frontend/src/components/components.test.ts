import { describe, expect, it } from "vitest";
import { LANGUAGES, languageName, storeCountry } from "./languages";
import { appStoreAppUrl, appStoreSearchUrl, localizeStoreUrl, playAppUrl, playSearchUrl, storeLinkFor } from "./storeUrls";
import {
  filterOptions,
  initialScrollTop,
  multiSelectLabel,
  opensAbove,
  SELECT_FLIP_SPACE,
  toggleAll,
  toggleOne,
  visibleWindow,
} from "./selectMath";

describe("languages", () => {
  it("lists 28 content languages starting with English", () => {
    expect(LANGUAGES).toHaveLength(28);
    expect(LANGUAGES[0]).toEqual({ code: "en", name: "English" });
    expect(LANGUAGES.at(-1)).toEqual({ code: "fil", name: "Filipino" });
  });

  it.each([["ja", "Japanese"], ["fil", "Filipino"], ["xx", "xx"]])("languageName(%s) = %s", (code, name) => {
    expect(languageName(code)).toBe(name);
  });

  it.each([["pt", "br"], ["ja", "jp"], ["sv", "se"], ["ms", "my"], ["fi", "us"], ["constructor", "us"]])(
    "store country of %s is %s",
    (lang, country) => expect(storeCountry(lang)).toBe(country),
  );
});

describe("store addresses", () => {
  it("builds the four page kinds with encoded values", () => {
    expect(playAppUrl("com.example.app", "ja")).toBe("https://play.google.com/store/apps/details?id=com.example.app&hl=ja&gl=jp");
    expect(appStoreAppUrl(123, "de")).toBe("https://apps.apple.com/de/app/id123?l=de");
    expect(playSearchUrl("sleep & sounds")).toBe("https://play.google.com/store/search?q=sleep%20%26%20sounds&c=apps&hl=en&gl=us");
    expect(appStoreSearchUrl("white noise", "vi")).toBe("https://apps.apple.com/vn/iphone/search?term=white%20noise");
  });

  it.each([
    ["Google Play", "com.sleep.sounds", "ja", "https://play.google.com/store/apps/details?id=com.sleep.sounds&hl=ja&gl=jp"],
    ["Google Play", "Sleep Sounds", "en", "https://play.google.com/store/search?q=Sleep%20Sounds&c=apps&hl=en&gl=us"],
    ["App Store", "123", "de", "https://apps.apple.com/de/app/id123?l=de"],
    ["App Store", "Sleep Sounds", "en", "https://apps.apple.com/us/iphone/search?term=Sleep%20Sounds"],
    ["App Store", null, "en", "https://apps.apple.com/us/iphone/search?term="],
    ["Google Play", undefined, "en", "https://play.google.com/store/search?q=&c=apps&hl=en&gl=us"],
  ])("storeLinkFor(%s, %s, %s)", (store, value, lang, url) => {
    expect(storeLinkFor(store, value, lang)).toBe(url);
  });

  it.each([
    ["https://apps.apple.com/us/app/sleep/id123", "vi", "https://apps.apple.com/vn/app/sleep/id123"],
    ["https://play.google.com/store/apps/details?id=a.b&hl=en&gl=us", "ko", "https://play.google.com/store/apps/details?id=a.b&hl=ko&gl=kr"],
    ["https://play.google.com/store/apps/details?id=a.b", "pt", "https://play.google.com/store/apps/details?id=a.b&hl=pt&gl=br"],
    ["https://example.com/us/app", "vi", "https://example.com/us/app"],
    ["not a url", "vi", "not a url"],
  ])("localizeStoreUrl(%s, %s)", (address, lang, out) => {
    expect(localizeStoreUrl(address, lang)).toBe(out);
  });
});

describe("Select geometry", () => {
  it("builds at most 19 of 120 rows, 13 at the top", () => {
    const count = 120;
    expect(visibleWindow(0, count)).toEqual({ start: 0, end: 13 });
    let most = 0;
    for (let top = 0; top <= count * 30 - 240; top += 7) {
      const { start, end } = visibleWindow(top, count);
      most = Math.max(most, end - start);
      expect(start).toBeGreaterThanOrEqual(0);
      expect(end).toBeLessThanOrEqual(count);
    }
    expect(most).toBe(19);
    expect(visibleWindow(count * 30 - 240, count).end).toBe(count);
  });

  it("scrolls the selected row to the middle", () => {
    expect(initialScrollTop(-1)).toBe(0);
    expect(initialScrollTop(0)).toBe(0);
    expect(initialScrollTop(3)).toBe(0);
    expect(initialScrollTop(10)).toBe(10 * 30 - 120 + 15);
  });

  it("opens above only when short below and roomier above", () => {
    expect(SELECT_FLIP_SPACE).toBe(288);
    expect(opensAbove(287, 400, 288)).toBe(true);
    expect(opensAbove(288, 400, 288)).toBe(false);
    expect(opensAbove(100, 200, 288)).toBe(false);
  });

  it("filters on label or value, ignoring case", () => {
    const opts = [{ value: "en", label: "English" }, { value: "ja", label: "Japanese" }, { value: 5, label: "Five" }];
    expect(filterOptions(opts, "JAP").map((o) => o.value)).toEqual(["ja"]);
    expect(filterOptions(opts, "en").map((o) => o.value)).toEqual(["en"]);
    expect(filterOptions(opts, "5").map((o) => o.value)).toEqual([5]);
    expect(filterOptions(opts, "  ")).toHaveLength(3);
  });
});

describe("MultiSelect", () => {
  const langs = LANGUAGES.map((l) => ({ value: l.code, label: l.name }));

  it.each([
    [[], "Select..."],
    [LANGUAGES.map((l) => l.code), "All (28)"],
    [["ko", "ja"], "Japanese, Korean"],
    [["en", "it", "es"], "English, Italian, Spanish"],
    [["en", "it", "es", "hi"], "4 selected"],
  ])("labels %j as %s", (selected, label) => {
    expect(multiSelectLabel(langs, selected, "Select...")).toBe(label);
  });

  it("deselect all keeps the first option, select all takes every option in order", () => {
    expect(toggleAll(langs, langs.map((o) => o.value))).toEqual(["en"]);
    expect(toggleAll(langs, ["ja"])).toEqual(langs.map((o) => o.value));
    expect(toggleAll([], [])).toEqual(["en"]);
  });

  it("ticking appends and unticking removes", () => {
    expect(toggleOne(["ja"], "en")).toEqual(["ja", "en"]);
    expect(toggleOne(["ja", "en"], "ja")).toEqual(["en"]);
  });
});
