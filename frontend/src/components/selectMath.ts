// Geometry and filtering of the Select and MultiSelect lists, kept apart so they can be tested.

export const ROW_HEIGHT = 30;
export const LIST_MAX_HEIGHT = 240;
export const VISIBLE_ROWS = 8;
export const SEARCH_THRESHOLD = 8;
export const VIRTUAL_THRESHOLD = 50;
export const OVERSCAN = 5;
/** Room a Select list needs below its button before it opens upwards instead. */
export const SELECT_FLIP_SPACE = VISIBLE_ROWS * ROW_HEIGHT + 48;
export const MULTI_FLIP_SPACE = 220;
export const LIST_GAP = 4;

export interface Option {
  value: string | number;
  label: string;
}

/** Options whose label or value contains the text, ignoring case. */
export function filterOptions<T extends Option>(options: T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (q === "") return options;
  return options.filter((o) => o.label.toLowerCase().includes(q) || String(o.value).toLowerCase().includes(q));
}

/** Opens upwards only when the room below is short and there is more above. */
export function opensAbove(spaceBelow: number, spaceAbove: number, needed: number): boolean {
  return spaceBelow < needed && spaceAbove > needed;
}

/** Rows [start, end) to build for a scroll position of a virtual list of `count` rows. */
export function visibleWindow(scrollTop: number, count: number): { start: number; end: number } {
  const start = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(count, Math.ceil((scrollTop + LIST_MAX_HEIGHT) / ROW_HEIGHT) + OVERSCAN);
  return { start, end: Math.max(start, end) };
}

/** The scroll position that puts the selected row in the middle of the list. */
export function initialScrollTop(selectedIndex: number): number {
  if (selectedIndex < 0) return 0;
  return Math.max(0, selectedIndex * ROW_HEIGHT - (VISIBLE_ROWS * ROW_HEIGHT) / 2 + ROW_HEIGHT / 2);
}

/** The MultiSelect button's text. */
export function multiSelectLabel(options: Option[], selected: string[], placeholder: string): string {
  if (selected.length === 0) return placeholder;
  const chosen = options.filter((o) => selected.includes(String(o.value)));
  if (options.length > 0 && chosen.length === options.length) return `All (${options.length})`;
  if (selected.length <= 3) return chosen.map((o) => o.label).join(", ");
  return `${selected.length} selected`;
}

/** "Select all" picks every option in order; "Deselect all" keeps just the first (or "en"). */
export function toggleAll(options: Option[], selected: string[]): string[] {
  const all = options.every((o) => selected.includes(String(o.value)));
  if (all) return [options.length > 0 ? String(options[0].value) : "en"];
  return options.map((o) => String(o.value));
}

/** Ticking appends, unticking removes. */
export function toggleOne(selected: string[], value: string): string[] {
  return selected.includes(value) ? selected.filter((v) => v !== value) : [...selected, value];
}
