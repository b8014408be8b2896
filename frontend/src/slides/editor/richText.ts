// Styled-run editing: which look a selection currently has, and how a change to a selected
// range splits and merges the runs around it. Offsets are UTF-16 code units, like the model.
import type { StyledRun } from '../model';

export type RunStyle = Omit<StyledRun, 'start' | 'end'>;
export type RunKey = keyof RunStyle;

export interface ElementLook {
  fill: string;
  fontWeight: string;
  fontStyle: string;
  underline: boolean;
}

/**
 * The value a toggle starts from: the element's own with no (or an empty) selection; else
 * the first run in list order that covers the whole selection and sets the value; else the
 * element's.
 */
export function currentStyleValue<K extends RunKey>(
  key: K,
  runs: readonly StyledRun[] | undefined,
  start: number,
  end: number,
  element: ElementLook,
): NonNullable<RunStyle[K]> {
  const own = element[key] as NonNullable<RunStyle[K]>;
  if (end <= start) return own;
  for (const run of runs ?? []) {
    if (run.start <= start && run.end >= end && run[key] !== undefined) return run[key] as NonNullable<RunStyle[K]>;
  }
  return own;
}

/**
 * Applies a change to [start, end): the runs overlapping it merge their values (later runs
 * win) into one run over exactly the selection carrying the change; their parts outside the
 * selection stay as they were; runs wholly outside are kept. Sorted by start.
 */
export function applyRunChange(
  runs: readonly StyledRun[] | undefined,
  start: number,
  end: number,
  change: RunStyle,
): StyledRun[] {
  const out: StyledRun[] = [];
  let merged: RunStyle = {};
  for (const run of runs ?? []) {
    if (run.end <= start || run.start >= end) {
      out.push({ ...run });
      continue;
    }
    const { start: rs, end: re, ...values } = run;
    merged = { ...merged, ...values };
    if (rs < start) out.push({ ...run, end: start });
    if (re > end) out.push({ ...run, start: end });
  }
  out.push({ start, end, ...merged, ...change });
  return out.sort((a, b) => a.start - b.start);
}

/** The next weight of the "B" toggle: bold (or 700 and above) turns normal, anything else bold. */
export function toggledWeight(weight: string): string {
  const n = Number(weight);
  return weight === 'bold' || (Number.isFinite(n) && n >= 700) ? 'normal' : 'bold';
}

/**
 * The props a toolbar change lays over the element when nothing is selected: the change to
 * the whole text, and every run cleared.
 */
export function wholeElementChange(change: RunStyle): Record<string, unknown> {
  const out: Record<string, unknown> = { styledRuns: [] };
  if (change.fill !== undefined) out.color = change.fill;
  if (change.fontWeight !== undefined) out.fontWeight = change.fontWeight;
  if (change.fontStyle !== undefined) out.fontStyle = change.fontStyle;
  if (change.underline !== undefined) out.textDecoration = change.underline ? 'underline' : 'none';
  return out;
}
