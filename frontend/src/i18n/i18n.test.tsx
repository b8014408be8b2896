import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { LOCALES, LOCALE_NAMES, format, loadLocale, translate, useI18n, type Locale } from "./index";
import { mountProbe } from "./probe.test-support";
import { EXPECTED_KEYS } from "./expectedKeys";
import type { Dictionary } from "./dictionaries/types";

// Every language loaded, as after each has been chosen once (only English is there at first).
let DICTIONARIES: Record<Locale, Dictionary>;
beforeAll(async () => {
  const all = await Promise.all(LOCALES.map(async (l) => [l, await loadLocale(l)] as const));
  DICTIONARIES = Object.fromEntries(all) as Record<Locale, Dictionary>;
});

const expected = Object.entries(EXPECTED_KEYS).flatMap(([ns, names]) => names.map((n) => `${ns}.${n}`));

const FEEDBACK = ["settings.feedbackPlaceholder", "settings.submitFeedback", "settings.feedbackSuccess"];
const REPLICATE = [
  "settings.replicateGuideTitle",
  "settings.replicateStep1",
  "settings.replicateStep2",
  "settings.replicateStep3",
  "settings.replicateNote",
];
const LISTING_DETAIL = [
  "listingDetail.exportFailed",
  "listingDetail.exportedScreenshots",
  "listingDetail.notFound",
  ...[
    "yourKeywords", "gapsFound", "all", "gapsOnly", "yours", "gap", "you", "addToTarget", "noScanData", "addedToTarget",
  ].map((n) => `listingDetail.keywordGap.${n}`),
];
// Keys a translation leaves out on purpose, so the English text shows.
const ABSENT: Record<Exclude<Locale, "en">, string[]> = {
  es: [...FEEDBACK, ...LISTING_DETAIL, ...REPLICATE],
  pt: [...FEEDBACK, ...LISTING_DETAIL, ...REPLICATE],
  ja: [...FEEDBACK, ...LISTING_DETAIL, ...REPLICATE],
  ko: [...FEEDBACK, ...LISTING_DETAIL, ...REPLICATE],
  it: [...FEEDBACK, ...REPLICATE],
  vi: FEEDBACK,
};

const markers = (text: string) => [...new Set(text.match(/\{\d\}/g) ?? [])].sort();

describe("dictionaries", () => {
  it("English holds exactly the 613 keys, in dictionary order", () => {
    expect(expected).toHaveLength(613);
    expect(Object.keys(DICTIONARIES.en)).toEqual(expected);
  });

  it("lists the seven languages in order with their names", () => {
    expect(LOCALES).toEqual(["en", "es", "pt", "it", "ja", "ko", "vi"]);
    expect(LOCALES.map((l) => LOCALE_NAMES[l])).toEqual([
      "English", "Español", "Português", "Italiano", "日本語", "한국어", "Tiếng Việt",
    ]);
  });

  it.each(Object.entries(ABSENT))("%s has every English key but its absences", (locale, absent) => {
    expect(absent.length).toBe({ es: 21, pt: 21, ja: 21, ko: 21, it: 8, vi: 3 }[locale]);
    const keys = new Set(Object.keys(DICTIONARIES[locale as Locale]));
    const wanted = expected.filter((k) => !absent.includes(k));
    expect([...keys].sort()).toEqual(wanted.sort());
  });

  it.each(LOCALES)("%s has no empty texts and only markers the English text has", (locale) => {
    for (const [key, text] of Object.entries(DICTIONARIES[locale])) {
      expect(text.trim(), key).not.toBe("");
      const own = markers(text);
      const english = markers(DICTIONARIES.en[key]);
      expect(own.every((m) => english.includes(m)), `${locale} ${key}`).toBe(true);
      if (english.includes("{0}")) expect(own, `${locale} ${key}`).toContain("{0}");
    }
  });

  it.each(LOCALES)("%s keeps the product and command names", (locale) => {
    expect(translate(locale, "app.title")).toBe("Kavrel");
    expect(translate(locale, "onboarding.welcome")).toContain("Kavrel");
    expect(translate(locale, "settings.installCliDescription")).toContain("kavrel");
  });

  it("quotes the English texts the pages rely on", () => {
    const en = DICTIONARIES.en;
    expect(en["notFound.message"]).toBe("The page you're looking for doesn't exist.");
    expect(en["research.scanComplete"]).toBe("Scan complete! Found {0} results. (Saved as #{1})");
    expect(en["screenshotBuilder.generated"]).toBe('Generated "{0}".');
    expect(en["listingDetail.slidesClickToEdit"]).toBe("{0} slide{1} — click to edit text & images");
    expect(en["settings.settingsSaved"]).toBe("Settings saved!");
    expect(en["listingDetail.noScreenshotsHint"]).toBe('Click "Use template" above to apply a template set');
    expect(en["listingDetail.publishToPlayStore"]).toBe("Publish to Play Store");
    expect(en["createListing.needInput"]).toBe("Provide an app idea, app URL, or select a research project.");
    expect(en["expandMarket.quickMode"]).toBe("Quick — Translate");
    expect(en["expandMarket.optimizedMode"]).toBe("Optimized — Scan & Generate");
  });
});

describe("translate", () => {
  it("falls back to English, then to the key", () => {
    expect(translate("vi", "settings.submitFeedback")).toBe("Submit");
    expect(translate("vi", "settings.replicateStep1")).toBe(DICTIONARIES.vi["settings.replicateStep1"]);
    expect(translate("vi", "nav.settings")).toBe("Cài đặt");
    expect(translate("it", "listingDetail.keywordGap.gap")).toBe("LACUNA");
    expect(translate("ja", "listingDetail.keywordGap.gap")).toBe("GAP");
    expect(translate("ja", "nav.settngs")).toBe("nav.settngs");
  });
});

describe("format", () => {
  it.each([
    ["Scan complete! Found {0} results. (Saved as #{1})", [12, 7], "Scan complete! Found 12 results. (Saved as #7)"],
    ["{0}/{1} covered", [3, 10], "3/10 covered"],
    ["Cleared {0} KB of logs.", ["12.5"], "Cleared 12.5 KB of logs."],
    ["{0} and {0}", ["a", "b"], "a and {0}"],
    ["{1} before {0}", ["x", "y"], "y before x"],
    ["no markers", [1], "no markers"],
    ["Export {0} Image{1}", [1, ""], "Export 1 Image"],
  ] as [string, (string | number)[], string][])("%s", (text, values, out) => {
    expect(format(text, ...values)).toBe(out);
  });
});

describe("I18nProvider", () => {
  let host: HTMLDivElement;
  let dispose: () => void = () => {};
  beforeEach(() => {
    localStorage.clear();
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(() => {
    dispose();
    host.remove();
  });

  function mount() {
    const mounted = mountProbe(host);
    dispose = mounted.dispose;
    return mounted.api;
  }

  it.each([["fr"], [null], ["EN"], [""]])("starts in English when kavrel-locale is %s", (stored) => {
    if (stored !== null) localStorage.setItem("kavrel-locale", stored);
    const api = mount();
    expect(api.locale()).toBe("en");
    expect(host.textContent).toBe("Settings");
  });

  it("starts in the stored language", () => {
    localStorage.setItem("kavrel-locale", "ko");
    mount();
    expect(host.textContent).toBe("설정");
  });

  it("switches at once and remembers the choice", () => {
    const api = mount();
    api.setLocale("ja");
    expect(host.textContent).toBe("設定");
    expect(localStorage.getItem("kavrel-locale")).toBe("ja");
    api.setLocale("xx");
    expect(api.locale()).toBe("ja");
  });

  it("outside the provider: English, then the key, and no switching", () => {
    localStorage.setItem("kavrel-locale", "ja");
    const api = useI18n();
    expect(api.t("nav.settings")).toBe("Settings");
    expect(api.t("no.such")).toBe("no.such");
    api.setLocale("ko");
    expect(api.locale()).toBe("en");
  });
});
