// Addresses of store pages on the public Google Play and App Store web sites.
import { storeCountry } from "./languages";

const PLAY = "https://play.google.com";
const APP_STORE = "https://apps.apple.com";
const enc = encodeURIComponent;

export function playAppUrl(appId: string, language = "en"): string {
  return `${PLAY}/store/apps/details?id=${enc(appId)}&hl=${enc(language)}&gl=${enc(storeCountry(language))}`;
}

export function appStoreAppUrl(id: string | number, language = "en"): string {
  return `${APP_STORE}/${enc(storeCountry(language))}/app/id${enc(String(id))}?l=${enc(language)}`;
}

export function playSearchUrl(term: string, language = "en"): string {
  return `${PLAY}/store/search?q=${enc(term)}&c=apps&hl=${enc(language)}&gl=${enc(storeCountry(language))}`;
}

export function appStoreSearchUrl(term: string, language = "en"): string {
  return `${APP_STORE}/${enc(storeCountry(language))}/iphone/search?term=${enc(term)}`;
}

/**
 * The store page for an app: a package name (has a dot) or a numeric App Store id opens the
 * app's page, anything else searches for it.
 */
export function storeLinkFor(store: string, idOrTitle: string | null | undefined, language = "en"): string {
  const value = idOrTitle ?? "";
  if (store === "Google Play") {
    return value.includes(".") ? playAppUrl(value, language) : playSearchUrl(value, language);
  }
  return /^\d+$/.test(value) ? appStoreAppUrl(value, language) : appStoreSearchUrl(value, language);
}

/** A stored store address moved to a language's store front; other addresses unchanged. */
export function localizeStoreUrl(address: string, language: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  const country = storeCountry(language);
  if (url.hostname === "play.google.com") {
    url.searchParams.set("hl", language);
    url.searchParams.set("gl", country);
    return url.toString();
  }
  if (url.hostname === "apps.apple.com") {
    const segments = url.pathname.split("/");
    const at = segments.findIndex((s) => /^[a-z]{2}$/.test(s));
    if (at < 0) return address;
    segments[at] = country;
    url.pathname = segments.join("/");
    return url.toString();
  }
  return address;
}
