import type { Dictionary } from "./dictionaries/types";
import en from "./dictionaries/en";
import es from "./dictionaries/es";
import pt from "./dictionaries/pt";
import it from "./dictionaries/it";
import ja from "./dictionaries/ja";
import ko from "./dictionaries/ko";
import vi from "./dictionaries/vi";

export type Locale = "en" | "es" | "pt" | "it" | "ja" | "ko" | "vi";

/** In the order of the language choice on the Settings page. */
export const DICTIONARIES: Readonly<Record<Locale, Dictionary>> = { en, es, pt, it, ja, ko, vi };

export const LOCALES = Object.keys(DICTIONARIES) as Locale[];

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

export function isLocale(value: unknown): value is Locale {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(DICTIONARIES, value);
}

/** The current language's text, else the English text, else the key itself. */
export function translate(locale: Locale, key: string): string {
  const own = DICTIONARIES[locale];
  if (Object.prototype.hasOwnProperty.call(own, key)) return own[key];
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
