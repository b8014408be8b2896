// Pure logic of the listing pages and their dialogs: field limits and counters, keyword
// coverage, the mapping of AI replies onto fields, store addresses, export names, the create
// dialog's keyword bands, and the entries a publish run sends.
import type { Slide } from "../../slides/model";

export type ListingStore = "app_store" | "google_play";

/** A stored listing as the back end sends it (lower-case field names). */
export interface StoreListing {
  id: number;
  project_id?: number | null;
  store?: string;
  language?: string;
  app_name?: string;
  brand_name?: string;
  subtitle?: string;
  keywords?: string;
  promotional_text?: string;
  description?: string;
  whats_new?: string;
  short_description?: string;
  app_url?: string;
  screenshots_json?: string;
  screenshot_project_id?: number | null;
  image_assets?: string;
  target_keywords?: string;
  listing_group_id?: number | null;
  [key: string]: unknown;
}

export type ListingField =
  | "app_name"
  | "subtitle"
  | "short_description"
  | "keywords"
  | "promotional_text"
  | "description"
  | "whats_new";

export const FIELD_LIMITS: Record<ListingStore, Partial<Record<ListingField, number>>> = {
  app_store: { app_name: 30, subtitle: 30, keywords: 100, promotional_text: 170, description: 4000, whats_new: 4000 },
  google_play: { app_name: 30, short_description: 80, description: 4000 },
};

export function normalizeListingStore(store: unknown): ListingStore {
  return store === "google_play" ? "google_play" : "app_store";
}

/** "Google Play" / "App Store": the store names of keyword results. */
export function resultStoreName(store: unknown): "Google Play" | "App Store" {
  return store === "google_play" ? "Google Play" : "App Store";
}

/** Length as the stores count it: UTF-16 code units. */
export function fieldLength(text: string | undefined | null): number {
  return (text ?? "").length;
}

const FIELD_LABELS: Record<ListingField, string> = {
  app_name: "App name",
  subtitle: "Subtitle",
  short_description: "Short description",
  keywords: "Keywords",
  promotional_text: "Promotional text",
  description: "Description",
  whats_new: "What's new",
};

/** The first field of `listing` over its store's limit, said as the back end says it ("Short
 *  description (de) is 87 characters; Google Play allows at most 80"), or null. */
export function fieldLimitProblem(listing: StoreListing, store: ListingStore): string | null {
  const storeName = store === "google_play" ? "Google Play" : "the App Store";
  const limits = FIELD_LIMITS[store];
  for (const field of ["app_name", "subtitle", "short_description", "keywords", "promotional_text", "description", "whats_new"] as const) {
    const limit = limits[field];
    if (limit === undefined) continue;
    const length = fieldLength(listing[field] as string | undefined);
    if (length > limit) return `${FIELD_LABELS[field]} (${listing.language ?? ""}) is ${length} characters; ${storeName} allows at most ${limit}`;
  }
  return null;
}

export type CounterTone = "neutral" | "warn" | "danger";

export function counterTone(length: number, limit: number): CounterTone {
  const r = length / limit;
  if (r <= 0.8) return "neutral";
  if (r <= 1.0) return "warn";
  return "danger";
}

// ---- target keywords and coverage --------------------------------------------------------

/** The listing's target keywords; text that is not a JSON array of strings counts as none. */
export function parseTargetKeywords(text: unknown): string[] {
  if (typeof text !== "string" || text === "") return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v.filter((k): k is string => typeof k === "string") : [];
  } catch {
    return [];
  }
}

export function serializeTargetKeywords(list: readonly string[]): string {
  return JSON.stringify(list);
}

export interface Coverage {
  rows: { keyword: string; covered: boolean }[];
  covered: number;
  total: number;
  percent: number;
  missing: string[];
}

const HAYSTACK_FIELDS = ["app_name", "subtitle", "keywords", "description", "short_description", "promotional_text"] as const;

export function keywordCoverage(listing: StoreListing, targets: readonly string[]): Coverage {
  const haystack = HAYSTACK_FIELDS.map((f) => (typeof listing[f] === "string" ? (listing[f] as string) : ""))
    .join(" ")
    .toLowerCase();
  const rows = targets.map((keyword) => ({ keyword, covered: haystack.includes(keyword.toLowerCase()) }));
  const covered = rows.filter((r) => r.covered).length;
  const total = rows.length;
  return {
    rows,
    covered,
    total,
    percent: total === 0 ? 0 : Math.round((covered / total) * 100),
    missing: rows.filter((r) => !r.covered).map((r) => r.keyword),
  };
}

export type Tone = "green" | "amber" | "red";

export function coverageTone(percent: number): Tone {
  if (percent >= 80) return "green";
  if (percent >= 50) return "amber";
  return "red";
}

export function scoreTone(score: number): Tone {
  if (score >= 70) return "green";
  if (score >= 40) return "amber";
  return "red";
}

/** Keywords of a comma-separated text, trimmed, empties dropped. */
export function splitKeywords(text: string | undefined | null): string[] {
  return (text ?? "")
    .split(",")
    .map((k) => k.trim())
    .filter((k) => k !== "");
}

// ---- AI replies onto fields --------------------------------------------------------------

const REPLY_ORDER = [
  "title",
  "app_name",
  "subtitle",
  "short_description",
  "description",
  "keywords",
  "promotional_text",
  "whats_new",
] as const;

/** The field a key of a generation reply fills. A Google Play listing has no subtitle: its
 *  short description takes it. */
export function replyKeyField(key: string, store: ListingStore): ListingField | null {
  switch (key) {
    case "title":
    case "app_name":
      return "app_name";
    case "subtitle":
      return store === "google_play" ? "short_description" : "subtitle";
    case "short_description":
    case "description":
    case "keywords":
    case "promotional_text":
    case "whats_new":
      return key;
    default:
      return null;
  }
}

function nonEmpty(v: unknown): v is string {
  return typeof v === "string" && v.trim() !== "";
}

/** Every non-empty mapped value of the reply, later keys winning (app_name over title). */
export function mapReplyToFields(reply: Record<string, unknown>, store: ListingStore): Partial<Record<ListingField, string>> {
  const out: Partial<Record<ListingField, string>> = {};
  for (const key of REPLY_ORDER) {
    const field = replyKeyField(key, store);
    if (field && nonEmpty(reply[key])) out[field] = reply[key];
  }
  return out;
}

/** The first non-empty reply value that maps to `field`, or null. */
export function replyValueForField(reply: Record<string, unknown>, store: ListingStore, field: ListingField): string | null {
  for (const key of REPLY_ORDER) {
    if (replyKeyField(key, store) === field && nonEmpty(reply[key])) return reply[key];
  }
  return null;
}

// ---- store addresses ---------------------------------------------------------------------

export type PublishStoreKey = "play" | "apple";

export function publishStoreKey(store: unknown): PublishStoreKey {
  return store === "google_play" ? "play" : "apple";
}

/** The app id publishing needs, from the stored store address (or the id itself). */
export function extractAppId(appUrl: string | undefined | null, store: PublishStoreKey): string {
  const text = (appUrl ?? "").trim();
  if (text === "") return "";
  if (store === "play") {
    const m = /[?&]id=([^&#]*)/.exec(text);
    if (m && (text.includes("?id=") || text.includes("&id="))) return m[1];
    return text;
  }
  const m = /\/id(\d+)/.exec(text);
  return m ? m[1] : text;
}

/** The research page's prefill: name and description, empty ones dropped, blank-line joined. */
export function scanIdeaHref(name: string | undefined, description: string | undefined, language: string): string {
  const idea = [name ?? "", description ?? ""].filter((s) => s !== "").join("\n\n");
  return `/?scanIdea=${encodeURIComponent(idea)}&scanLang=${encodeURIComponent(language)}`;
}

// ---- export ------------------------------------------------------------------------------

export type ExportSizeKey = "iphone55" | "iphone61" | "iphone63" | "iphone65" | "iphone69" | "ipad129" | "ipad13" | "android";

export interface ExportSize {
  label: string;
  width: number;
  height: number;
}

function appleSize(device: string, width: number, height: number): ExportSize {
  return { label: `${device}" (${width}x${height})`, width, height };
}

export const EXPORT_SIZES: Record<ExportSizeKey, ExportSize> = {
  iphone55: appleSize("iPhones 5.5", 1242, 2208),
  iphone61: appleSize("iPhones 6.1", 1170, 2532),
  iphone63: appleSize("iPhones 6.3", 1206, 2622),
  iphone65: appleSize("iPhones 6.5", 1284, 2778),
  iphone69: appleSize("iPhones 6.9", 1320, 2868),
  ipad129: appleSize("iPad Pro 12.9", 2048, 2732),
  ipad13: appleSize("iPad 13", 2064, 2752),
  android: { label: "Android 16:9 (2160x3840)", width: 2160, height: 3840 },
};

export const EXPORT_SIZE_KEYS = Object.keys(EXPORT_SIZES) as ExportSizeKey[];

export function exportSizeKeys(choice: ExportSizeKey | "all"): ExportSizeKey[] {
  return choice === "all" ? [...EXPORT_SIZE_KEYS] : [choice];
}

/** File name of one exported picture; sizes go into the name only when several are written. */
export function exportFileName(slideNumber: number, size: ExportSize, severalSizes: boolean): string {
  return severalSizes ? `screenshot-${slideNumber}-${size.width}x${size.height}.png` : `screenshot-${slideNumber}.png`;
}

export function exportCount(slides: number, choice: ExportSizeKey | "all"): number {
  return choice === "all" ? slides * EXPORT_SIZE_KEYS.length : slides;
}

/** Width of a picture of height `height` in the aspect of `size`. */
export function widthForHeight(size: { width: number; height: number }, height: number): number {
  return Math.round((height * size.width) / size.height);
}

export function heightForWidth(size: { width: number; height: number }, width: number): number {
  return Math.round((width * size.height) / size.width);
}

/** Slides of a listing's `screenshots_json`; empty or invalid text gives none. */
export function parseSlides(text: unknown): Slide[] {
  if (typeof text !== "string" || text.trim() === "") return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? (v.filter((s) => s && typeof s === "object" && Array.isArray((s as Slide).elements)) as Slide[]) : [];
  } catch {
    return [];
  }
}

// ---- create dialog -----------------------------------------------------------------------

export const CREATE_LANGUAGES = ["en", "vi", "ja", "ko", "it", "es", "fr", "de", "pt"] as const;

const LANGUAGE_NAME_CODES: Record<string, string> = {
  english: "en",
  japanese: "ja",
  korean: "ko",
  italian: "it",
  spanish: "es",
  french: "fr",
  german: "de",
  portuguese: "pt",
  vietnamese: "vi",
};

/** A language of a keyword result as a code: two-letter codes lower-cased, English names mapped. */
export function normalizeLanguage(value: string): string {
  const v = value.trim();
  if (/^[A-Za-z]{2}$/.test(v)) return v.toLowerCase();
  return LANGUAGE_NAME_CODES[v.toLowerCase()] ?? v;
}

export function normalizeStore(value: string): ListingStore | null {
  if (value === "App Store" || value === "app_store") return "app_store";
  if (value === "Google Play" || value === "google_play") return "google_play";
  return null;
}

export interface ScanResultRow {
  keyword?: string;
  translated_keyword?: string;
  language?: string;
  store?: string;
  opportunity_score?: number | null;
}

export interface ScoredKeyword {
  keyword: string;
  score: number;
}

/** The scan's keywords for one store and language, best first. */
export function scanKeywords(results: readonly ScanResultRow[], store: ListingStore, language: string): ScoredKeyword[] {
  const storeName = resultStoreName(store);
  return results
    .filter((r) => normalizeLanguage(r.language ?? "") === language && r.store === storeName)
    .map((r) => ({ keyword: r.translated_keyword ?? r.keyword ?? "", score: r.opportunity_score ?? 0 }))
    .filter((k) => k.keyword !== "")
    .sort((a, b) => b.score - a.score);
}

export type Band = "high" | "medium" | "low";

export function keywordBand(score: number): Band {
  if (score > 70) return "high";
  if (score >= 40) return "medium";
  return "low";
}

/** The languages and stores a prefill scan offers (in the dialog's order), and its first ones. */
export function scanChoices(results: readonly ScanResultRow[]): {
  languages: string[];
  stores: ListingStore[];
  firstLanguage: string | null;
  firstStore: ListingStore | null;
} {
  const langs = new Set<string>();
  const stores = new Set<ListingStore>();
  let firstLanguage: string | null = null;
  let firstStore: ListingStore | null = null;
  for (const r of results) {
    const l = normalizeLanguage(r.language ?? "");
    if ((CREATE_LANGUAGES as readonly string[]).includes(l)) {
      langs.add(l);
      firstLanguage ??= l;
    }
    const s = normalizeStore(r.store ?? "");
    if (s) {
      stores.add(s);
      firstStore ??= s;
    }
  }
  return {
    languages: CREATE_LANGUAGES.filter((l) => langs.has(l)),
    stores: (["app_store", "google_play"] as const).filter((s) => stores.has(s)),
    firstLanguage,
    firstStore,
  };
}

/** A typed address that names a store's host chooses that store. */
export function storeFromUrl(url: string): ListingStore | null {
  if (url.includes("play.google.com")) return "google_play";
  if (url.includes("apps.apple.com")) return "app_store";
  return null;
}

/** "Dec 17, 2026" from SQLite's UTC text; unreadable text comes back unchanged. */
export function formatListingDate(text: string, locale?: string): string {
  const d = new Date(`${text.replace(" ", "T")}Z`);
  if (Number.isNaN(d.getTime())) return text;
  return d.toLocaleDateString(locale, { month: "short", day: "numeric", year: "numeric", timeZone: "UTC" });
}

// ---- publishing --------------------------------------------------------------------------

export const APPLE_DISPLAY_TYPES: Partial<Record<ExportSizeKey, string>> = {
  iphone55: "APP_IPHONE_55",
  iphone61: "APP_IPHONE_61",
  iphone63: "APP_IPHONE_61",
  iphone65: "APP_IPHONE_65",
  iphone69: "APP_IPHONE_67",
  ipad129: "APP_IPAD_PRO_129",
  ipad13: "APP_IPAD_PRO_129",
};

export function defaultPublishSizes(store: ListingStore): ExportSizeKey[] {
  return store === "google_play" ? ["android"] : ["iphone65", "iphone69"];
}

export interface PublishListingData {
  store: PublishStoreKey;
  language: string;
  app_id: string;
  app_name: string;
  description: string;
  subtitle: string;
  keywords: string;
  promotional_text: string;
  whats_new: string;
  short_description: string;
  screenshots: string[];
  screenshot_sets: Record<string, string[]>;
}

export function publishEntry(
  listing: StoreListing,
  store: ListingStore,
  appId: string,
  screenshots: { play?: string[]; apple?: Record<string, string[]> } = {},
): PublishListingData {
  const text = (k: keyof StoreListing) => (typeof listing[k] === "string" ? (listing[k] as string) : "");
  return {
    store: publishStoreKey(store),
    language: text("language"),
    app_id: appId,
    app_name: text("app_name"),
    description: text("description"),
    subtitle: text("subtitle"),
    keywords: text("keywords"),
    promotional_text: text("promotional_text"),
    whats_new: text("whats_new"),
    short_description: text("short_description"),
    screenshots: store === "google_play" ? (screenshots.play ?? []) : [],
    screenshot_sets: store === "google_play" ? {} : (screenshots.apple ?? {}),
  };
}

/** What an App Store run draws: each selected size with a display type, later choices of a
 *  shared display type replacing earlier ones. */
export function appleRenderPlan(selected: readonly ExportSizeKey[]): { displayType: string; size: ExportSizeKey }[] {
  const byType = new Map<string, ExportSizeKey>();
  for (const key of selected) {
    const type = APPLE_DISPLAY_TYPES[key];
    if (!type) continue;
    byType.delete(type);
    byType.set(type, key);
  }
  return [...byType].map(([displayType, size]) => ({ displayType, size }));
}

/** Languages a new market can take: every content language the group lacks. */
export function expandLanguageChoices(all: readonly { code: string; name: string }[], existing: readonly string[]) {
  const have = new Set(existing);
  return all.filter((l) => !have.has(l.code));
}
