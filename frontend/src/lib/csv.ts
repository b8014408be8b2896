// CSV files the pages export. Every text cell is quoted; a text that a spreadsheet would read
// as a formula (it starts with =, +, - or @, with a tab or a line break that some spreadsheets
// skip before looking for one, or with spaces before a formula character) gets a leading
// apostrophe, so app titles, keywords and review texts from the stores stay text when the file
// is opened. Exports that flatten line breaks guard the flattened text.

const FORMULA_START = /^(?:[=+\-@\t\r\n]| +[=+\-@])/;

/** The text as a spreadsheet should show it: a would-be formula is led by an apostrophe. */
export function neutralizeFormula(text: string): string {
  return FORMULA_START.test(text) ? `'${text}` : text;
}

/**
 * One quoted text cell: formula-guarded, wrapped in double quotes with inner double quotes
 * doubled. null and undefined give an empty quoted cell.
 */
export function csvText(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return `"${neutralizeFormula(text).replace(/"/g, '""')}"`;
}

/**
 * A text cell that is left empty (no quotes) when there is no value: the exports write
 * missing labels, stores and notes as empty fields.
 */
export function csvOptionalText(value: unknown): string {
  return value === null || value === undefined ? "" : csvText(value);
}

/**
 * A numeric cell: the number as written (rounded when asked), empty when there is none or it
 * is not a finite number. Never quoted, never guarded: a negative number stays a number.
 */
export function csvNumber(value: unknown, round = false): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "";
  return String(round ? Math.round(value) : value);
}

/**
 * A bare cell the caller has already made safe (a language code, a header word). Anything
 * that could break the row or start a formula is quoted and guarded instead.
 */
export function csvBare(value: string): string {
  return /^[A-Za-z0-9 _.()/|-]*$/.test(value) && !FORMULA_START.test(value) ? value : csvText(value);
}

/** The lines joined by line feeds, no byte-order mark, no final line feed. */
export function buildCsv(header: readonly string[], rows: readonly (readonly string[])[]): string {
  return [header.map(csvBare).join(","), ...rows.map((cells) => cells.join(","))].join("\n");
}
