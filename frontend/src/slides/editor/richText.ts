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

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/**
 * Moves the runs with their text when the words change from `before` to `after`. The edit is
 * taken as one replaced stretch, never splitting a surrogate pair: the text after `caret` (the
 * caret once the edit is made, when known) is what stayed behind the edit; without it, the
 * longest common start and end are kept. A run keeps the letters it covered: it shifts with text
 * inserted before it, shrinks where its letters were deleted and is dropped when none are left;
 * text typed or replaced strictly inside a run joins it. A run never takes letters from outside.
 */
export function runsAfterTextEdit(before: string, after: string, runs: readonly StyledRun[] | undefined, caret?: number): StyledRun[] {
  if (!runs || runs.length === 0) return [];
  if (before === after) return runs.map((r) => ({ ...r }));
  const same = (i: number, j: number) => before.charCodeAt(i) === after.charCodeAt(j);
  const hinted =
    caret !== undefined && caret >= 0 && caret <= after.length && after.length - caret <= before.length && before.endsWith(after.slice(caret));
  let suffix = 0;
  let prefix = 0;
  if (hinted) {
    suffix = after.length - caret;
    const limit = Math.min(before.length - suffix, caret);
    while (prefix < limit && same(prefix, prefix)) prefix++;
  } else {
    const limit = Math.min(before.length, after.length);
    while (prefix < limit && same(prefix, prefix)) prefix++;
    if (prefix > 0 && isHigh(before.charCodeAt(prefix - 1))) prefix--;
    while (suffix < limit - prefix && same(before.length - 1 - suffix, after.length - 1 - suffix)) suffix++;
  }
  if (prefix > 0 && isHigh(before.charCodeAt(prefix - 1))) prefix--;
  if (suffix > 0 && isLow(before.charCodeAt(before.length - suffix))) suffix--;
  // before[prefix, oldEnd) became after[prefix, newEnd).
  const oldEnd = before.length - suffix;
  const newEnd = after.length - suffix;
  const delta = newEnd - oldEnd;
  const out: StyledRun[] = [];
  for (const run of runs) {
    const { start, end } = run;
    let s: number;
    let e: number;
    if (end <= prefix) {
      [s, e] = [start, end];
    } else if (start >= oldEnd) {
      [s, e] = [start + delta, end + delta];
    } else if (start < prefix && end > oldEnd) {
      // The edit lies inside the run: the new letters take its look.
      [s, e] = [start, end + delta];
    } else if (start < prefix) {
      [s, e] = [start, prefix];
    } else if (end > oldEnd) {
      [s, e] = [newEnd, end + delta];
    } else {
      continue;
    }
    if (e > s) out.push({ ...run, start: s, end: e });
  }
  return out;
}

/**
 * A text element's props with `changes` laid over them; new words without new runs carry
 * the runs along (runsAfterTextEdit, with the caret after the edit when it is known).
 */
export function propsWithChanges(props: Record<string, unknown>, changes: Record<string, unknown>, caret?: number): Record<string, unknown> {
  const next = { ...props, ...changes };
  const runs = props.styledRuns as StyledRun[] | undefined;
  if ('content' in changes && !('styledRuns' in changes) && Array.isArray(runs) && runs.length > 0) {
    const before = typeof props.content === 'string' ? props.content : '';
    const after = typeof changes.content === 'string' ? changes.content : '';
    next.styledRuns = runsAfterTextEdit(before, after, runs, caret);
  }
  return next;
}
