import { describe, expect, it } from "vitest";
import { csvCell, csvLine, guardFormula } from "./csv";

describe("csv", () => {
  it.each([
    ["=SUM(A1:A2)", "'=SUM(A1:A2)"],
    ["+1", "'+1"],
    ["-2", "'-2"],
    ["@cmd", "'@cmd"],
    ["\t=1", "'\t=1"],
    ["plain = text", "plain = text"],
    ["", ""],
  ])("guards %j", (input, out) => {
    expect(guardFormula(input)).toBe(out);
  });

  it("quotes cells, doubles inner quotes and leaves missing values empty", () => {
    expect(csvCell('say "hi"')).toBe('"say ""hi"""');
    expect(csvCell(null)).toBe('""');
    expect(csvCell(3.5)).toBe('"3.5"');
    expect(csvLine(["a", undefined, "=b"])).toBe('"a","","\'=b"');
  });
});
