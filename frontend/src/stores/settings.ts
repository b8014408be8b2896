// The user's settings: one flat JSON object in the data folder's "settings.json", written
// through the shell's store and read by the back end at each use. The AI key is the one
// exception: it lives in the keychain and passes through cmd_get_api_key / cmd_save_api_key.
import { errorText, invoke, loadStore } from "../shell";

export interface FrontendSettings {
  apiBaseUrl: string;
  apiKey: string;
  modelName: string;
  providerType: string;
  chromePath: string;
  headless: boolean;
  cliAuthEnabled: boolean;
  competitorCacheDays: number;
}

export const SETTINGS_FILE = "settings.json";
export const LOCAL_AI_BASE_URL = "http://localhost:11434/v1";

export const DEFAULT_SETTINGS: Readonly<FrontendSettings> = Object.freeze({
  apiBaseUrl: LOCAL_AI_BASE_URL,
  apiKey: "",
  modelName: "llama3",
  providerType: "ollama",
  chromePath: "",
  headless: true,
  cliAuthEnabled: true,
  competitorCacheDays: 7,
});

// The keys of the file, in the order they are read and written. apiKey is never among them.
const FILE_KEYS = [
  "apiBaseUrl",
  "modelName",
  "providerType",
  "chromePath",
  "headless",
  "cliAuthEnabled",
  "competitorCacheDays",
] as const;
type FileKey = (typeof FILE_KEYS)[number];

let cached: FrontendSettings | null = null;

/** The settings of this page load, or the defaults before the first load or save. */
export function getCachedSettings(): FrontendSettings {
  return { ...(cached ?? DEFAULT_SETTINGS) };
}

// A value of the wrong type (a hand-edited file) counts as absent, so the record stays typed.
function fileValue<K extends FileKey>(key: K, value: unknown): FrontendSettings[K] {
  const fallback = DEFAULT_SETTINGS[key];
  if (value === undefined || value === null) return fallback;
  if (typeof fallback === "number") {
    return (typeof value === "number" && Number.isFinite(value) ? value : fallback) as FrontendSettings[K];
  }
  return (typeof value === typeof fallback ? value : fallback) as FrontendSettings[K];
}

/** Reads the file and the keychain once per page load; later calls return the cached copy. */
export async function loadSettings(): Promise<FrontendSettings> {
  if (cached) return { ...cached };
  const loaded: FrontendSettings = { ...DEFAULT_SETTINGS };
  try {
    const store = await loadStore(SETTINGS_FILE);
    for (const key of FILE_KEYS) {
      (loaded as unknown as Record<FileKey, unknown>)[key] = fileValue(key, await store.get(key));
    }
  } catch {
    cached = { ...DEFAULT_SETTINGS };
    return { ...cached };
  }
  try {
    const key = await invoke<string | null>("cmd_get_api_key");
    loaded.apiKey = typeof key === "string" ? key : "";
  } catch {
    loaded.apiKey = "";
  }
  cached = loaded;
  return { ...cached };
}

export interface SaveSettingsOutcome {
  /** The keychain's error text when the AI key could not be stored or removed. */
  keychainError: string | null;
  /** The store's error text when settings.json could not be written. */
  fileError: string | null;
}

/**
 * Caches the new settings, stores the AI key in the keychain (an empty key removes it) and
 * writes the other values to settings.json. The file is written whatever the keychain
 * answers; never rejects: each failure comes back as text so the page can show it.
 */
export async function saveSettings(settings: FrontendSettings): Promise<SaveSettingsOutcome> {
  cached = { ...settings };
  const outcome: SaveSettingsOutcome = { keychainError: null, fileError: null };
  try {
    await invoke("cmd_save_api_key", { apiKey: settings.apiKey });
  } catch (e) {
    outcome.keychainError = errorText(e);
  }
  try {
    const store = await loadStore(SETTINGS_FILE);
    for (const key of FILE_KEYS) await store.set(key, settings[key]);
    await store.save();
  } catch (e) {
    outcome.fileError = errorText(e);
  }
  return outcome;
}

/** The AI endpoint of the AI commands' aiConfig argument, built from the current settings. */
export function buildAiConfig(settings: FrontendSettings = getCachedSettings()) {
  return {
    api_base_url: settings.apiBaseUrl,
    api_key: settings.apiKey === "" ? null : settings.apiKey,
    model_name: settings.modelName,
  };
}

/** Forgets the cached copy (tests start every case from a fresh page load). */
export function resetSettingsCache(): void {
  cached = null;
}
