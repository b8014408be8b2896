// CSV cells that spreadsheets read as plain text.

// A cell that starts with one of these is taken for a formula by spreadsheet programs
// (tab and carriage return can hide one after a leading blank-looking character).
const FORMULA_START = /^[=+\-@\t\r]/;

/** Text that a spreadsheet shows as typed: a would-be formula gets a leading apostrophe. */
export function guardFormula(text: string): string {
  return FORMULA_START.test(text) ? `'${text}` : text;
}

/** One quoted CSV cell: guarded against formulas, inner double quotes doubled; null is empty. */
export function csvCell(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return `"${guardFormula(text).replace(/"/g, '""')}"`;
}

/** One CSV line from its cells. */
export function csvLine(cells: readonly unknown[]): string {
  return cells.map(csvCell).join(",");
}
