import { createContext, createSignal, useContext, type Accessor, type ParentProps } from "solid-js";
import { isLocale, storeLocale, storedLocale, translate, type Locale } from "./locales";

export { DICTIONARIES, LOCALES, LOCALE_NAMES, LOCALE_STORAGE_KEY, format, isLocale, translate } from "./locales";
export type { Locale } from "./locales";

export interface I18nContextValue {
  /** Text for a key in the current language (reactive: re-runs when the language changes). */
  t: (key: string) => string;
  locale: Accessor<Locale>;
  setLocale: (code: string) => void;
}

const I18nContext = createContext<I18nContextValue>();

// Outside the provider: English, then the key; the language cannot change.
const standalone: I18nContextValue = {
  t: (key) => translate("en", key),
  locale: () => "en",
  setLocale: () => {},
};

export function I18nProvider(props: ParentProps) {
  const [locale, setLocaleSignal] = createSignal<Locale>(storedLocale());
  const value: I18nContextValue = {
    t: (key) => translate(locale(), key),
    locale,
    setLocale: (code) => {
      if (!isLocale(code)) return;
      setLocaleSignal(code);
      storeLocale(code);
    },
  };
  return <I18nContext.Provider value={value}>{props.children}</I18nContext.Provider>;
}

export function useI18n(): I18nContextValue {
  return useContext(I18nContext) ?? standalone;
}
