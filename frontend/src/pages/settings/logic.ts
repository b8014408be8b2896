// The Settings page's rules that need no window: the base-address check, the provider
// presets, the size and token formats, the competitor cache field, the usage labels and the
// words of a save that failed in part.
import { LOCAL_AI_BASE_URL, type SaveSettingsOutcome } from "../../stores/settings";

// ---- Base address -------------------------------------------------------------------------

/** The dictionary key of the base address's problem, or null when it is usable. */
export type UrlProblem = "settings.urlRequired" | "settings.invalidUrlFormat" | "settings.urlMustStartWithHttp";

export function validateBaseUrl(value: string): UrlProblem | null {
  const text = value.trim();
  if (text === "") return "settings.urlRequired";
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return "settings.invalidUrlFormat";
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return "settings.urlMustStartWithHttp";
  return null;
}

// ---- Provider presets ---------------------------------------------------------------------

export type ProviderType = "ollama" | "replicate" | "gemini" | "openai" | "claude" | "openrouter" | "custom";

export interface ProviderPreset {
  value: ProviderType;
  label: string;
  /** Absent for custom: choosing it leaves the address and the model as they are. */
  baseUrl?: string;
  model?: string;
}

// The hosted providers' public OpenAI-compatible endpoints.
export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  { value: "ollama", label: "Ollama (Free, Local)", baseUrl: LOCAL_AI_BASE_URL, model: "llama3" },
  {
    value: "replicate",
    label: "Replicate (Prepaid, from $10)",
    baseUrl: "https://openai-proxy.replicate.com/v1",
    model: "meta/meta-llama-3.1-8b-instruct",
  },
  {
    value: "gemini",
    label: "Google Gemini",
    baseUrl: "https://generativelanguage.googleapis.com/v1beta/openai",
    model: "gemini-2.5-flash",
  },
  { value: "openai", label: "OpenAI", baseUrl: "https://api.openai.com/v1", model: "gpt-4o-mini" },
  { value: "claude", label: "Anthropic Claude", baseUrl: "https://api.anthropic.com/v1", model: "claude-sonnet-4-6" },
  { value: "openrouter", label: "OpenRouter", baseUrl: "https://openrouter.ai/api/v1", model: "meta-llama/llama-3-8b-instruct" },
  { value: "custom", label: "Custom OpenAI-Compatible" },
];

export function findPreset(value: string): ProviderPreset | undefined {
  return PROVIDER_PRESETS.find((p) => p.value === value);
}

export interface ConnectionFields {
  provider: string;
  baseUrl: string;
  apiKey: string;
  modelName: string;
}

/** The connection fields after choosing a provider; the API key always stays. */
export function choosePreset(fields: ConnectionFields, provider: string): ConnectionFields {
  const preset = findPreset(provider);
  if (!preset || preset.baseUrl === undefined || preset.model === undefined) return { ...fields, provider };
  return { ...fields, provider, baseUrl: preset.baseUrl, modelName: preset.model };
}

// ---- Sizes and token counts ---------------------------------------------------------------

/** A byte count for the log folder: "1023 B", "1.0 KB", "1.0 MB". */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** Kilobytes with one decimal, for "Cleared <x> KB of logs." */
export function kilobytes(bytes: number): string {
  return (bytes / 1024).toFixed(1);
}

/** A token count in short form: 999, 1.0K, 2.3M. */
export function compactTokens(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(Math.trunc(n));
}

// ---- Competitor cache days ----------------------------------------------------------------

export const DEFAULT_CACHE_DAYS = 7;

/** The form value for what is typed: not a number or 0 gives 7, anything below 1 gives 1. */
export function parseCacheDays(text: string): number {
  const n = Number.parseInt(text, 10);
  if (Number.isNaN(n) || n === 0) return DEFAULT_CACHE_DAYS;
  return n < 1 ? 1 : n;
}

// ---- AI usage -----------------------------------------------------------------------------

export const OPERATION_LABELS: Readonly<Record<string, string>> = {
  brainstorm: "Keyword Brainstorming",
  translate: "Keyword Translation",
  listing: "Listing Generation",
  keywords: "Keywords Field",
  promotional_text: "Promotional Text",
  whats_new: "What's New",
  rewrite_screenshots: "Screenshot Rewriting",
  screenshot_translate: "Screenshot Translation",
  extract_from_competitors: "Competitor Keyword Extraction",
  extract_keyword_map: "Keyword Gap Analysis",
  summarize_reviews: "Review Summarization",
  competitor_extract: "Single Competitor Keywords",
  screenshot_template: "Screenshot Template Generation",
};

export function operationLabel(operation: string): string {
  return Object.prototype.hasOwnProperty.call(OPERATION_LABELS, operation)
    ? OPERATION_LABELS[operation]
    : operation.replace(/_/g, " ");
}

export interface UsageSummaryRow {
  operation: string;
  prompt_tokens: number;
  completion_tokens: number;
  total_tokens: number;
  call_count: number;
}

export interface UsageDailyRow {
  date: string;
  total_tokens: number;
  call_count: number;
}

export interface AiUsageReport {
  total_tokens: number;
  summary: UsageSummaryRow[];
  daily: UsageDailyRow[];
}

/** The share of the largest entry, for the bars behind the usage rows (0..100). */
export function usageShare(value: number, largest: number): number {
  if (!(largest > 0) || !(value > 0)) return 0;
  return Math.min(100, (value / largest) * 100);
}

// ---- Saving -------------------------------------------------------------------------------

export interface SaveReport {
  ok: boolean;
  /** For a failure: what did not happen, in words the user can act on. */
  message: string | null;
}

/**
 * What a save did, from saveSettings' outcome. "Settings saved!" is for the caller to show
 * only when ok; a failure names the part that failed and whether the rest was kept.
 */
export function describeSave(outcome: SaveSettingsOutcome): SaveReport {
  const { keychainError, fileError } = outcome;
  if (keychainError === null && fileError === null) return { ok: true, message: null };
  if (keychainError !== null && fileError !== null) {
    return {
      ok: false,
      message: `Failed to save settings: ${fileError}. Failed to save API key: ${keychainError}`,
    };
  }
  if (keychainError !== null) {
    return { ok: false, message: `Failed to save API key: ${keychainError}. The other settings were saved.` };
  }
  return { ok: false, message: `Failed to save settings: ${fileError}. The API key was stored in the keychain.` };
}

// ---- Form ---------------------------------------------------------------------------------

export interface PendingCredentials {
  playJson: string | null;
  appleIssuerId: string;
  appleKeyId: string;
  appleP8: string | null;
}

export function applePending(p: PendingCredentials): boolean {
  return p.appleIssuerId !== "" || p.appleKeyId !== "" || (p.appleP8 !== null && p.appleP8 !== "");
}

export function anythingPending(p: PendingCredentials): boolean {
  return (p.playJson !== null && p.playJson !== "") || applePending(p);
}

/** Today's UTC date in export file names: kavrel-logs-2026-12-17.txt. */
export function exportFileName(prefix: string, extension: string, now: Date = new Date()): string {
  return `${prefix}-${now.toISOString().slice(0, 10)}.${extension}`;
}

export const FEEDBACK_LIMIT = 2000;
