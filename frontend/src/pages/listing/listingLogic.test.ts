import { describe, expect, it } from "vitest";
import {
  EXPORT_SIZES,
  FIELD_LIMITS,
  appleRenderPlan,
  counterTone,
  coverageTone,
  defaultPublishSizes,
  expandLanguageChoices,
  exportCount,
  exportFileName,
  exportSizeKeys,
  extractAppId,
  fieldLength,
  formatListingDate,
  keywordBand,
  keywordCoverage,
  mapReplyToFields,
  normalizeLanguage,
  normalizeStore,
  parseSlides,
  parseTargetKeywords,
  publishEntry,
  replyValueForField,
  scanChoices,
  scanIdeaHref,
  scanKeywords,
  scoreTone,
  serializeTargetKeywords,
  splitKeywords,
  storeFromUrl,
  widthForHeight,
} from "./listingLogic";
import { LANGUAGES } from "../../components/languages";

describe("field counters", () => {
  it.each([
    [80, 100, "neutral"],
    [81, 100, "warn"],
    [100, 100, "warn"],
    [101, 100, "danger"],
    [0, 30, "neutral"],
    [24, 30, "neutral"],
    [25, 30, "warn"],
  ] as const)("%i of %i is %s", (len, limit, tone) => {
    expect(counterTone(len, limit)).toBe(tone);
  });

  it("counts UTF-16 code units, so an emoji is two", () => {
    expect(fieldLength("a😀")).toBe(3);
    expect(fieldLength(undefined)).toBe(0);
  });

  it("has the store limits, with no subtitle on Google Play", () => {
    expect(FIELD_LIMITS.app_store.keywords).toBe(100);
    expect(FIELD_LIMITS.app_store.promotional_text).toBe(170);
    expect(FIELD_LIMITS.google_play.short_description).toBe(80);
    expect(FIELD_LIMITS.google_play.subtitle).toBeUndefined();
  });
});

describe("target keywords and coverage", () => {
  it.each([
    ['["a","b"]', ["a", "b"]],
    ["not json", []],
    ["", []],
    ['{"a":1}', []],
    ['["a",3]', ["a"]],
  ] as const)("parses %s", (text, list) => {
    expect(parseTargetKeywords(text)).toEqual(list);
  });

  it("writes a compact array, so a fresh keyword after invalid text is a one-element array", () => {
    expect(serializeTargetKeywords([...parseTargetKeywords("oops"), "diet"])).toBe('["diet"]');
  });

  it("covers a keyword found case-insensitively in any searched field", () => {
    const c = keywordCoverage(
      { id: 1, app_name: "Meal Planner", subtitle: "", keywords: "recipes,diet", description: "Track NUTRITION daily", whats_new: "calories" },
      ["meal", "Nutrition", "calories", "grocery"],
    );
    expect(c.rows.map((r) => r.covered)).toEqual([true, true, false, false]);
    expect(c.covered).toBe(2);
    expect(c.percent).toBe(50);
    expect(c.missing).toEqual(["calories", "grocery"]);
  });

  it("counts nothing without targets", () => {
    expect(keywordCoverage({ id: 1 }, [])).toMatchObject({ covered: 0, total: 0, percent: 0 });
  });

  it.each([
    [80, "green"],
    [79, "amber"],
    [50, "amber"],
    [49, "red"],
  ] as const)("coverage %i%% is %s", (p, tone) => expect(coverageTone(p)).toBe(tone));

  it.each([
    [70, "green"],
    [69, "amber"],
    [40, "amber"],
    [39, "red"],
  ] as const)("score %i is %s", (s, tone) => expect(scoreTone(s)).toBe(tone));

  it("splits comma lists", () => {
    expect(splitKeywords(" a, ,b ,c,")).toEqual(["a", "b", "c"]);
    expect(splitKeywords(undefined)).toEqual([]);
  });
});

describe("AI replies onto fields", () => {
  it("puts a Google Play subtitle into the short description", () => {
    const reply = { subtitle: "Plan meals fast" };
    expect(replyValueForField(reply, "google_play", "short_description")).toBe("Plan meals fast");
    expect(replyValueForField(reply, "app_store", "short_description")).toBeNull();
    expect(replyValueForField(reply, "app_store", "subtitle")).toBe("Plan meals fast");
  });

  it("takes the first non-empty value for one field", () => {
    expect(replyValueForField({ title: "", app_name: "Name" }, "app_store", "app_name")).toBe("Name");
    expect(replyValueForField({ title: "T", app_name: "Name" }, "app_store", "app_name")).toBe("T");
    expect(replyValueForField({ description: "  " }, "app_store", "description")).toBeNull();
  });

  it("lets app_name win over title when all fields are written, and ignores unknown keys", () => {
    expect(
      mapReplyToFields({ title: "T", app_name: "A", keywords: "k", whats_new: "", extra: "x", short_description: "s" }, "app_store"),
    ).toEqual({ app_name: "A", keywords: "k", short_description: "s" });
  });

  it("lets a Google Play short_description win over its subtitle", () => {
    expect(mapReplyToFields({ subtitle: "sub", short_description: "short" }, "google_play")).toEqual({ short_description: "short" });
  });
});

describe("extractAppId", () => {
  it.each([
    ["https://play.google.com/store/apps/details?id=com.example.app&hl=en", "play", "com.example.app"],
    ["https://play.google.com/store/apps/details?hl=de&id=com.x.y", "play", "com.x.y"],
    ["  com.example.app  ", "play", "com.example.app"],
    ["https://apps.apple.com/us/app/meal/id1234567890?l=en", "apple", "1234567890"],
    ["1234567890", "apple", "1234567890"],
    ["   ", "play", ""],
    ["", "apple", ""],
  ] as const)("%s (%s) gives %s", (url, store, id) => {
    expect(extractAppId(url, store)).toBe(id);
  });
});

describe("export", () => {
  it("labels the sizes with device, inch sign and pixels", () => {
    expect(EXPORT_SIZES.iphone65.label).toBe('iPhones 6.5" (1284x2778)');
    expect(EXPORT_SIZES.ipad129.label).toBe('iPad Pro 12.9" (2048x2732)');
    expect(EXPORT_SIZES.android.label).toBe("Android 16:9 (2160x3840)");
  });

  it("names files with sizes only when several sizes are written", () => {
    expect(exportFileName(1, EXPORT_SIZES.iphone65, false)).toBe("screenshot-1.png");
    expect(exportFileName(3, EXPORT_SIZES.android, true)).toBe("screenshot-3-2160x3840.png");
  });

  it("counts files: all sizes times slides, else slides", () => {
    expect(exportCount(5, "all")).toBe(40);
    expect(exportCount(1, "iphone65")).toBe(1);
    expect(exportSizeKeys("all")).toHaveLength(8);
    expect(exportSizeKeys("ipad13")).toEqual(["ipad13"]);
  });

  it("keeps the aspect ratio of previews", () => {
    expect(widthForHeight(EXPORT_SIZES.android, 128)).toBe(72);
  });

  it("parses slides leniently", () => {
    expect(parseSlides("[]")).toEqual([]);
    expect(parseSlides("{bad")).toEqual([]);
    expect(parseSlides('[{"name":"a","width":1,"height":2,"elements":[]},{"x":1}]')).toHaveLength(1);
  });
});

describe("create dialog", () => {
  it.each([
    ["EN", "en"],
    ["ja", "ja"],
    ["Japanese", "ja"],
    ["German", "de"],
    ["vietnamese", "vi"],
    ["fil", "fil"],
  ] as const)("language %s is %s", (v, code) => expect(normalizeLanguage(v)).toBe(code));

  it.each([
    ["App Store", "app_store"],
    ["app_store", "app_store"],
    ["Google Play", "google_play"],
    ["google_play", "google_play"],
    ["Amazon", null],
  ] as const)("store %s is %s", (v, s) => expect(normalizeStore(v)).toBe(s));

  it("bands 71 as high and 70 as medium, 40 medium and 39 low", () => {
    expect([71, 70, 40, 39].map(keywordBand)).toEqual(["high", "medium", "medium", "low"]);
  });

  const results = [
    { keyword: "a", translated_keyword: "ア", language: "Japanese", store: "Google Play", opportunity_score: 40 },
    { keyword: "b", translated_keyword: "ビ", language: "ja", store: "Google Play", opportunity_score: 71 },
    { keyword: "c", translated_keyword: "シ", language: "ja", store: "Google Play", opportunity_score: null },
  ];

  it("offers only the scan's languages and stores", () => {
    expect(scanChoices(results)).toEqual({ languages: ["ja"], stores: ["google_play"], firstLanguage: "ja", firstStore: "google_play" });
  });

  it("takes the translated keywords of the chosen store and language, best first", () => {
    expect(scanKeywords(results, "google_play", "ja")).toEqual([
      { keyword: "ビ", score: 71 },
      { keyword: "ア", score: 40 },
      { keyword: "シ", score: 0 },
    ]);
    expect(scanKeywords(results, "app_store", "ja")).toEqual([]);
  });

  it("chooses the store of a typed address", () => {
    expect(storeFromUrl("https://play.google.com/store/apps/details?id=x")).toBe("google_play");
    expect(storeFromUrl("https://apps.apple.com/app/id1")).toBe("app_store");
    expect(storeFromUrl("example.com")).toBeNull();
  });

  it("shows stored UTC dates, and unreadable text unchanged", () => {
    expect(formatListingDate("2026-03-04 23:30:00", "en-US")).toBe("Mar 4, 2026");
    expect(formatListingDate("yesterday", "en-US")).toBe("yesterday");
  });

  it("links to the research page with name and description", () => {
    expect(scanIdeaHref("Meal", "", "de")).toBe("/?scanIdea=Meal&scanLang=de");
    expect(scanIdeaHref("Meal", "Plans & tracks", "en")).toBe(`/?scanIdea=${encodeURIComponent("Meal\n\nPlans & tracks")}&scanLang=en`);
  });
});

describe("expand dialog", () => {
  it("offers 26 languages to a group with English and German", () => {
    const choices = expandLanguageChoices(LANGUAGES, ["en", "de"]);
    expect(choices).toHaveLength(26);
    expect(choices.map((c) => c.code)).not.toContain("en");
    expect(choices.map((c) => c.code)).not.toContain("de");
  });
});

describe("publish entries", () => {
  const listing = {
    id: 4,
    language: "de",
    app_name: "Name",
    description: "Desc",
    subtitle: "Sub",
    keywords: "k",
    promotional_text: "",
    whats_new: "",
    short_description: "Short",
  };

  it("sends Google Play screenshots as a list and no sets", () => {
    const e = publishEntry(listing, "google_play", "com.x", { play: ["data:image/png;base64,AA"] });
    expect(e).toMatchObject({ store: "play", language: "de", app_id: "com.x", short_description: "Short" });
    expect(e.screenshots).toEqual(["data:image/png;base64,AA"]);
    expect(e.screenshot_sets).toEqual({});
  });

  it("sends App Store screenshots as sets and no list; without screenshots both are empty", () => {
    const e = publishEntry(listing, "app_store", "123", { apple: { APP_IPHONE_65: ["j"] } });
    expect(e.store).toBe("apple");
    expect(e.screenshots).toEqual([]);
    expect(e.screenshot_sets).toEqual({ APP_IPHONE_65: ["j"] });
    const bare = publishEntry(listing, "app_store", "123");
    expect(bare.screenshots).toEqual([]);
    expect(bare.screenshot_sets).toEqual({});
  });

  it("starts with the store's sizes", () => {
    expect(defaultPublishSizes("google_play")).toEqual(["android"]);
    expect(defaultPublishSizes("app_store")).toEqual(["iphone65", "iphone69"]);
  });

  it("maps sizes to display types, a later size of a shared type replacing the earlier", () => {
    expect(appleRenderPlan(["iphone65", "iphone69"])).toEqual([
      { displayType: "APP_IPHONE_65", size: "iphone65" },
      { displayType: "APP_IPHONE_67", size: "iphone69" },
    ]);
    expect(appleRenderPlan(["iphone63", "android", "iphone61"])).toEqual([{ displayType: "APP_IPHONE_61", size: "iphone61" }]);
  });
});
