// Whether the first-run dialog should open.

export const ONBOARDED_KEY = "kavrel-onboarded";
export const LEGACY_SETTINGS_KEY = "kavrel-settings";

export function needsOnboarding(storage: Pick<Storage, "getItem"> | null = safeStorage()): boolean {
  if (!storage) return true;
  if (storage.getItem(ONBOARDED_KEY) === "1") return false;
  const legacy = storage.getItem(LEGACY_SETTINGS_KEY);
  if (legacy !== null) {
    try {
      const parsed: unknown = JSON.parse(legacy);
      if (parsed && typeof parsed === "object") {
        const url = (parsed as { apiBaseUrl?: unknown }).apiBaseUrl;
        if (typeof url === "string" && url !== "") return false;
      }
    } catch {
      // Not JSON: onboarding still needed.
    }
  }
  return true;
}

export function markOnboarded(): void {
  try {
    localStorage.setItem(ONBOARDED_KEY, "1");
  } catch {
    // Without storage the dialog simply comes back next start.
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
