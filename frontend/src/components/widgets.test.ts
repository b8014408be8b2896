import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { createFakeShell, type FakeShell } from "../shell/fake";
import { setShellBridge } from "../shell";
import { createDebouncedValue, csvCell, downloadFile, pageNumbers, progressPercent, scoreTier, utcDateStamp } from "./widgetLogic";

describe("pageNumbers", () => {
  it.each([
    [7, 4, [1, 2, 3, 4, 5, 6, 7]],
    [20, 1, [1, 2, "gap", 20]],
    [20, 10, [1, "gap", 9, 10, 11, "gap", 20]],
    [20, 19, [1, "gap", 18, 19, 20]],
    [20, 3, [1, 2, 3, 4, "gap", 20]],
    [20, 18, [1, "gap", 17, 18, 19, 20]],
    [1, 1, [1]],
    [0, 1, []],
  ])("(%i, %i)", (total, current, out) => {
    expect(pageNumbers(total, current)).toEqual(out);
  });
});

describe("scoreTier", () => {
  it.each([[70, "high"], [100, "high"], [69.6, "medium"], [40, "medium"], [39.99, "low"], [0, "low"]])("%d -> %s", (score, tier) => {
    expect(scoreTier(score)).toBe(tier);
  });
});

describe("progressPercent", () => {
  it.each([[50, 100, 50], [150, 100, 100], [-3, 100, 0], [3, 4, 75], [1, 0, 0]])("%d of %d -> %d%%", (v, max, pct) => {
    expect(progressPercent(v, max)).toBe(pct);
  });
});

describe("createDebouncedValue", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("settles once, 300 ms after the last change", () => {
    createRoot((dispose) => {
      const [debounced, set, immediate] = createDebouncedValue("");
      const seen: string[] = [];
      set("s");
      vi.advanceTimersByTime(100);
      set("sl");
      vi.advanceTimersByTime(100);
      set("sle");
      expect(immediate()).toBe("sle");
      expect(debounced()).toBe("");
      vi.advanceTimersByTime(299);
      seen.push(debounced());
      vi.advanceTimersByTime(1);
      seen.push(debounced());
      expect(seen).toEqual(["", "sle"]);
      dispose();
    });
  });

  it("drops the pending change when its owner goes away", () => {
    let read: () => string = () => "";
    createRoot((dispose) => {
      const [debounced, set] = createDebouncedValue("a", 50);
      read = debounced;
      set("b");
      dispose();
    });
    vi.advanceTimersByTime(100);
    expect(read()).toBe("a");
  });
});

describe("files", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = createFakeShell();
    setShellBridge(shell);
  });
  afterEach(() => setShellBridge(null));

  it("downloadFile saves the text through the shell", async () => {
    shell.handlers.set("plugin:download|save", (a) => ({ path: `/home/u/Downloads/${a.fileName}` }));
    await expect(downloadFile("a,b\n", "keywords-2026-12-17.csv", "text/csv")).resolves.toBe(
      "/home/u/Downloads/keywords-2026-12-17.csv",
    );
    expect(atob(String(shell.calls[0].args.data))).toBe("a,b\n");
  });

  it("quotes CSV cells and stamps the UTC date", () => {
    expect(csvCell('say "hi"')).toBe('"say ""hi"""');
    expect(csvCell(null)).toBe('""');
    expect(utcDateStamp(new Date("2026-12-17T23:30:00-05:00"))).toBe("2026-12-18");
  });
});
