import { describe, expect, it } from "vitest";
import { buildCsv, csvBare, csvNumber, csvOptionalText, csvText, neutralizeFormula } from "./csv";

describe("csvText", () => {
  it.each([
    ["plain", '"plain"'],
    ['say "hi"', '"say ""hi"""'],
    ["a,b\nc", '"a,b\nc"'],
    ["", '""'],
    // A spreadsheet must show these as text, not run them.
    ["=HYPERLINK(\"http://x\",\"y\")", '"\'=HYPERLINK(""http://x"",""y"")"'],
    ["+1", "\"'+1\""],
    ["-2+3", "\"'-2+3\""],
    ["@SUM(A1)", "\"'@SUM(A1)\""],
    ["\t=1", "\"'\t=1\""],
    ["\r=1", "\"'\r=1\""],
    ["\n=1", "\"'\n=1\""],
    // Spaces before a formula character: some spreadsheets skip them.
    [" =1", "\"' =1\""],
    ["   +1", "\"'   +1\""],
    // Otherwise only the first character counts.
    ["a=b", '"a=b"'],
    [" a=b", '" a=b"'],
  ])("%j", (input, out) => {
    expect(csvText(input)).toBe(out);
  });

  it("writes null and undefined as an empty quoted cell, numbers as text", () => {
    expect(csvText(null)).toBe('""');
    expect(csvText(undefined)).toBe('""');
    expect(csvText(-5)).toBe("\"'-5\"");
  });
});

describe("other cells", () => {
  it("leaves an optional text empty without a value", () => {
    expect(csvOptionalText(null)).toBe("");
    expect(csvOptionalText(undefined)).toBe("");
    expect(csvOptionalText("")).toBe('""');
    expect(csvOptionalText("=x")).toBe("\"'=x\"");
  });

  it("writes numbers bare, rounded when asked, and nothing for a missing one", () => {
    expect(csvNumber(-3.5)).toBe("-3.5");
    expect(csvNumber(72.6, true)).toBe("73");
    expect(csvNumber(null)).toBe("");
    expect(csvNumber(Number.NaN)).toBe("");
    expect(csvNumber("7")).toBe("");
  });

  it("quotes a bare cell that could break the row or start a formula", () => {
    expect(csvBare("en")).toBe("en");
    expect(csvBare("GP Score")).toBe("GP Score");
    expect(csvBare("a,b")).toBe('"a,b"');
    expect(csvBare("=1")).toBe("\"'=1\"");
    expect(csvBare("-x")).toBe("\"'-x\"");
  });

  it("neutralizes only formula starts", () => {
    expect(neutralizeFormula("=1")).toBe("'=1");
    expect(neutralizeFormula("1=")).toBe("1=");
  });
});

describe("buildCsv", () => {
  it("joins the header and rows with line feeds, no byte-order mark, no final line feed", () => {
    const csv = buildCsv(["Keyword", "Score"], [[csvText("a"), csvNumber(1)], [csvText("b"), csvNumber(null)]]);
    expect(csv).toBe('Keyword,Score\n"a",1\n"b",');
    expect(csv.charCodeAt(0)).not.toBe(0xfeff);
  });

  it("gives only the header for no rows", () => {
    expect(buildCsv(["A", "B"], [])).toBe("A,B");
  });
});
