import { createContext, createSignal, useContext, type Accessor, type ParentProps } from "solid-js";
import { isLocale, isLocaleLoaded, loadLocale, storeLocale, storedLocale, translate, type Locale } from "./locales";

export {
  LOCALES,
  LOCALE_NAMES,
  LOCALE_STORAGE_KEY,
  format,
  isLocale,
  isLocaleLoaded,
  loadLocale,
  storedLocale,
  translate,
} from "./locales";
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
  // The stored language is normally loaded before the first render (index.tsx); when it is
  // not, the page shows English until its texts are here.
  const stored = storedLocale();
  const [locale, setLocaleSignal] = createSignal<Locale>(isLocaleLoaded(stored) ? stored : "en");
  // The last language asked for: a slower load of an earlier choice must not win.
  let wanted = stored;
  const show = (code: Locale) => {
    if (isLocaleLoaded(code)) {
      setLocaleSignal(code);
      return;
    }
    loadLocale(code).then(
      () => {
        if (wanted === code) setLocaleSignal(code);
      },
      () => {
        // Its chunk did not load: the page stays in the language it shows.
      },
    );
  };
  show(stored);
  const value: I18nContextValue = {
    t: (key) => translate(locale(), key),
    locale,
    setLocale: (code) => {
      if (!isLocale(code)) return;
      wanted = code;
      storeLocale(code);
      show(code);
    },
  };
  return <I18nContext.Provider value={value}>{props.children}</I18nContext.Provider>;
}

export function useI18n(): I18nContextValue {
  return useContext(I18nContext) ?? standalone;
}
