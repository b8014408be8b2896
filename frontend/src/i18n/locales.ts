import type { Dictionary } from "./dictionaries/types";
import en from "./dictionaries/en";

export type Locale = "en" | "es" | "pt" | "it" | "ja" | "ko" | "vi";

/** In the order of the language choice on the Settings page. */
export const LOCALES: readonly Locale[] = ["en", "es", "pt", "it", "ja", "ko", "vi"];

export const LOCALE_NAMES: Readonly<Record<Locale, string>> = {
  en: "English",
  es: "Español",
  pt: "Português",
  it: "Italiano",
  ja: "日本語",
  ko: "한국어",
  vi: "Tiếng Việt",
};

export const LOCALE_STORAGE_KEY = "kavrel-locale";

// English is part of the first chunk: every language falls back to it. Each other language
// comes in a chunk of its own, so the first paint does not wait for six dictionaries it does
// not show.
const LOADERS: Readonly<Record<Exclude<Locale, "en">, () => Promise<{ default: Dictionary }>>> = {
  es: () => import("./dictionaries/es"),
  pt: () => import("./dictionaries/pt"),
  it: () => import("./dictionaries/it"),
  ja: () => import("./dictionaries/ja"),
  ko: () => import("./dictionaries/ko"),
  vi: () => import("./dictionaries/vi"),
};

const loaded: Partial<Record<Locale, Dictionary>> = { en };
const pending: Partial<Record<Locale, Promise<Dictionary>>> = {};

export function isLocale(value: unknown): value is Locale {
  return typeof value === "string" && (LOCALES as readonly string[]).includes(value);
}

/** Whether the language's texts are here (English always is). */
export function isLocaleLoaded(locale: Locale): boolean {
  return loaded[locale] !== undefined;
}

/** The language's dictionary, loading its chunk the first time. */
export function loadLocale(locale: Locale): Promise<Dictionary> {
  const have = loaded[locale];
  if (have) return Promise.resolve(have);
  const started =
    pending[locale] ??
    LOADERS[locale as Exclude<Locale, "en">]().then((module) => {
      loaded[locale] = module.default;
      return module.default;
    });
  pending[locale] = started;
  // A chunk that failed to load may load on a later try.
  started.catch(() => delete pending[locale]);
  return started;
}

/**
 * The current language's text, else the English text, else the key itself. A language whose
 * chunk has not loaded yet shows English.
 */
export function translate(locale: Locale, key: string): string {
  const own = loaded[locale];
  if (own && Object.prototype.hasOwnProperty.call(own, key)) return own[key];
  if (Object.prototype.hasOwnProperty.call(en, key)) return en[key];
  return key;
}

/**
 * Fills {0}, {1}, ... in order, each replacing the marker's first occurrence. Numbers become
 * plain decimal numerals; callers format sizes and the like themselves.
 */
export function format(text: string, ...values: (string | number)[]): string {
  let out = text;
  values.forEach((value, index) => {
    const marker = `{${index}}`;
    const at = out.indexOf(marker);
    if (at >= 0) out = out.slice(0, at) + String(value) + out.slice(at + marker.length);
  });
  return out;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored language when it names one of ours, else English. */
export function storedLocale(): Locale {
  const value = storage()?.getItem(LOCALE_STORAGE_KEY);
  return isLocale(value) ? value : "en";
}

export function storeLocale(locale: Locale): void {
  try {
    storage()?.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // Private mode or a full quota: the choice lasts for this page load only.
  }
}
