// The colour theme: "dark" (default), "light" or "system", kept as "theme" in settings.json
// (or under "kavrel-theme" in local storage when the file can't be used). The resolved theme
// puts or removes the class "dark" on the root element, which switches the colour tokens.
import { createSignal } from "solid-js";
import { loadStore } from "../shell";
import { SETTINGS_FILE } from "./settings";

export type ThemeSetting = "dark" | "light" | "system";
export type ResolvedTheme = "dark" | "light";

export const THEME_STORAGE_KEY = "kavrel-theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

const [themeSetting, setThemeSetting] = createSignal<ThemeSetting>("dark");
const [resolvedTheme, setResolvedTheme] = createSignal<ResolvedTheme>("dark");
export { themeSetting, resolvedTheme };

function darkQuery(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

/** "dark", "light" and "system" as they are; anything else (a hand edit) reads as light. */
export function normalizeTheme(value: unknown): ThemeSetting {
  if (value === undefined || value === null) return "dark";
  return value === "dark" || value === "system" ? value : "light";
}

export function applyTheme(setting: ThemeSetting): ResolvedTheme {
  const resolved: ResolvedTheme =
    setting === "system" ? (darkQuery()?.matches ? "dark" : "light") : setting === "dark" ? "dark" : "light";
  setResolvedTheme(resolved);
  document.documentElement.classList.toggle("dark", resolved === "dark");
  return resolved;
}

let following: { query: MediaQueryList; listener: () => void } | null = null;

function followSystemScheme(): void {
  if (following) return;
  const query = darkQuery();
  if (!query) return;
  const listener = () => {
    if (themeSetting() === "system") applyTheme("system");
  };
  query.addEventListener("change", listener);
  following = { query, listener };
}

function readLocal(): string | null {
  try {
    return localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** Reads the stored theme, applies it, and from then on follows the system's scheme. */
export async function loadTheme(): Promise<ThemeSetting> {
  let stored: unknown;
  try {
    const store = await loadStore(SETTINGS_FILE);
    stored = await store.get("theme");
  } catch {
    stored = readLocal();
  }
  const setting = normalizeTheme(stored);
  setThemeSetting(setting);
  applyTheme(setting);
  followSystemScheme();
  return setting;
}

/** Applies a theme now and keeps it for the next start. */
export async function setTheme(setting: ThemeSetting): Promise<void> {
  setThemeSetting(setting);
  applyTheme(setting);
  try {
    const store = await loadStore(SETTINGS_FILE);
    await store.set("theme", setting);
    await store.save();
  } catch {
    try {
      localStorage.setItem(THEME_STORAGE_KEY, setting);
    } catch {
      // Neither the file nor local storage: the theme lasts for this page load.
    }
  }
}

/** Back to the start state (tests). */
export function resetTheme(): void {
  following?.query.removeEventListener("change", following.listener);
  following = null;
  setThemeSetting("dark");
  setResolvedTheme("dark");
  document.documentElement.classList.remove("dark");
}
