// Helpers of the research widgets: score tiers, pager numbers, debounced values, file saving.
import { createSignal, onCleanup, getOwner, type Accessor } from "solid-js";
import { saveDownload } from "../shell";
import { csvText } from "../lib/csv";

export type ScoreTier = "high" | "medium" | "low";

/** The tier uses the unrounded score: 69.6 shows as 70 but stays medium. */
export function scoreTier(score: number): ScoreTier {
  if (score >= 70) return "high";
  if (score >= 40) return "medium";
  return "low";
}

export const TIER_LABEL: Record<ScoreTier, string> = { high: "HIGH", medium: "MED", low: "LOW" };

export type PageItem = number | "gap";

export function pageNumbers(totalPages: number, currentPage: number): PageItem[] {
  if (totalPages <= 7) return Array.from({ length: Math.max(0, totalPages) }, (_, i) => i + 1);
  const out: PageItem[] = [1];
  if (currentPage > 3) out.push("gap");
  for (let p = Math.max(2, currentPage - 1); p <= Math.min(totalPages - 1, currentPage + 1); p++) out.push(p);
  if (currentPage < totalPages - 2) out.push("gap");
  out.push(totalPages);
  return out;
}

/** The fill width of a progress bar, in per cent (never over 100, never negative). */
export function progressPercent(value: number, max = 100): number {
  if (!(max > 0) || !Number.isFinite(value)) return 0;
  return Math.max(0, Math.min(100, (value / max) * 100));
}

/**
 * A value that settles `delay` ms after its last change: [debounced, set, immediate]. The
 * pending timer goes away with the owning component.
 */
export function createDebouncedValue<T>(initial: T, delay = 300): [Accessor<T>, (value: T) => void, Accessor<T>] {
  const [immediate, setImmediate] = createSignal<T>(initial);
  const [debounced, setDebounced] = createSignal<T>(initial);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const set = (value: T) => {
    setImmediate(() => value);
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      setDebounced(() => value);
    }, delay);
  };
  if (getOwner()) {
    onCleanup(() => {
      if (timer !== undefined) clearTimeout(timer);
    });
  }
  return [debounced, set, immediate];
}

/** Today's UTC date as YYYY-MM-DD, the suffix of every exported file name. */
export function utcDateStamp(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/**
 * Saves text as a file in the user's Downloads folder through the shell, resolving to the
 * path written (null when a plain browser took the download).
 */
export function downloadFile(content: string | Blob, fileName: string, mimeType: string): Promise<string | null> {
  const blob = content instanceof Blob ? content : new Blob([content], { type: mimeType });
  return saveDownload(blob, fileName);
}

/**
 * One CSV text cell: wrapped in double quotes, inner double quotes doubled, and a would-be
 * formula led by an apostrophe (see lib/csv).
 */
export const csvCell = csvText;
