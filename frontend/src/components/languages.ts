// Content languages of listings and scans (not the UI languages), and store countries.

export const LANGUAGES: { code: string; name: string }[] = [
  { code: "en", name: "English" },
  { code: "it", name: "Italian" },
  { code: "es", name: "Spanish" },
  { code: "hi", name: "Hindi" },
  { code: "bn", name: "Bengali" },
  { code: "pt", name: "Portuguese" },
  { code: "ru", name: "Russian" },
  { code: "ja", name: "Japanese" },
  { code: "ko", name: "Korean" },
  { code: "de", name: "German" },
  { code: "fr", name: "French" },
  { code: "nl", name: "Dutch" },
  { code: "pl", name: "Polish" },
  { code: "sv", name: "Swedish" },
  { code: "da", name: "Danish" },
  { code: "no", name: "Norwegian" },
  { code: "fi", name: "Finnish" },
  { code: "cs", name: "Czech" },
  { code: "ro", name: "Romanian" },
  { code: "el", name: "Greek" },
  { code: "hu", name: "Hungarian" },
  { code: "uk", name: "Ukrainian" },
  { code: "tr", name: "Turkish" },
  { code: "vi", name: "Vietnamese" },
  { code: "th", name: "Thai" },
  { code: "id", name: "Indonesian" },
  { code: "ms", name: "Malay" },
  { code: "fil", name: "Filipino" },
];

const NAMES = new Map(LANGUAGES.map((l) => [l.code, l.name]));

/** The English name of a language code, or the code itself when it is not one of ours. */
export function languageName(code: string): string {
  return NAMES.get(code) ?? code;
}

export const STORE_COUNTRY_BY_LANG: Readonly<Record<string, string>> = {
  en: "us",
  es: "es",
  de: "de",
  fr: "fr",
  pt: "br",
  it: "it",
  ja: "jp",
  ko: "kr",
  zh: "cn",
  ar: "sa",
  hi: "in",
  ru: "ru",
  tr: "tr",
  nl: "nl",
  vi: "vn",
  th: "th",
  id: "id",
  sv: "se",
  pl: "pl",
  ms: "my",
};

export function storeCountry(language: string): string {
  return Object.prototype.hasOwnProperty.call(STORE_COUNTRY_BY_LANG, language) ? STORE_COUNTRY_BY_LANG[language] : "us";
}
