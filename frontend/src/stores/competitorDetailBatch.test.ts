import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { createFakeShell, type FakeShell } from "../shell/fake";
import { setShellBridge } from "../shell";
import {
  GOOGLE_PLAY_PAUSE_MS,
  cancelDetailBatch,
  detailBatch,
  isReloadPoint,
  resetDetailBatch,
  startDetailBatch,
  watchBatchReloads,
} from "./competitorDetailBatch";

const stub = (i: number, store = "Google Play") => ({ scan_id: 7, app_id: `com.app${i}`, name: `App ${i}`, store, language: i % 2 ? "de" : null });

let shell: FakeShell;
beforeEach(() => {
  vi.useFakeTimers();
  shell = createFakeShell();
  setShellBridge(shell);
  resetDetailBatch();
});
afterEach(() => {
  vi.useRealTimers();
});

const fetches = () => shell.calls.filter((c) => c.command === "cmd_fetch_competitor_detail");

/** Runs the batch to its end, letting every pause elapse. */
async function runToEnd(run: Promise<void>) {
  let finished = false;
  void run.then(() => (finished = true));
  while (!finished) await vi.advanceTimersByTimeAsync(GOOGLE_PLAY_PAUSE_MS);
}

describe("CompetitorDetailBatch", () => {
  it("fetches each stub in order, pausing only after Google Play apps that are not last", async () => {
    const stubs = [stub(1), stub(2, "App Store"), stub(3)];
    shell.handlers.set("cmd_get_competitors_without_description", () => stubs);
    shell.handlers.set("cmd_fetch_competitor_detail", () => "desc");
    const run = startDetailBatch(4);
    await vi.advanceTimersByTimeAsync(0);
    expect(fetches()).toHaveLength(1);
    expect(detailBatch()).toEqual({ status: "running", progress: 1, total: 3, projectId: 4 });
    // The App Store app follows the pause; after it there is none.
    await vi.advanceTimersByTimeAsync(GOOGLE_PLAY_PAUSE_MS - 1);
    expect(fetches()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetches()).toHaveLength(3);
    await run;
    expect(detailBatch()).toEqual({ status: "done", progress: 3, total: 3, projectId: 4 });
    expect(shell.calls.find((c) => c.command === "cmd_get_competitors_without_description")?.args).toEqual({ projectId: 4 });
    expect(fetches().map((c) => c.args)).toEqual([
      { scanId: 7, appId: "com.app1", name: "App 1", store: "Google Play", language: "de" },
      { scanId: 7, appId: "com.app2", name: "App 2", store: "App Store", language: "en" },
      { scanId: 7, appId: "com.app3", name: "App 3", store: "Google Play", language: "de" },
    ]);
  });

  it("cancelled during the fifth of twelve fetches ends cancelled at 5, and the table reloads once", async () => {
    const stubs = Array.from({ length: 12 }, (_, i) => stub(i + 1));
    shell.handlers.set("cmd_get_competitors_without_description", () => stubs);
    shell.handlers.set("cmd_fetch_competitor_detail", () => {
      if (fetches().length === 5) cancelDetailBatch();
      return "";
    });
    const reloads = vi.fn();
    const dispose = createRoot((d) => {
      watchBatchReloads(() => 4, reloads);
      return d;
    });
    await runToEnd(startDetailBatch(4));
    expect(fetches()).toHaveLength(5);
    expect(detailBatch()).toMatchObject({ status: "cancelled", progress: 5, total: 12 });
    expect(reloads).toHaveBeenCalledTimes(1);
    dispose();
  });

  it("reloads every tenth app and at the end, only for the shown project", async () => {
    const stubs = Array.from({ length: 23 }, (_, i) => stub(i + 1, "App Store"));
    shell.handlers.set("cmd_get_competitors_without_description", () => stubs);
    shell.failures.set("cmd_fetch_competitor_detail", "Failed to fetch AS detail: 404");
    const [shown, setShown] = createSignal(4);
    const reloads = vi.fn();
    const dispose = createRoot((d) => {
      watchBatchReloads(shown, () => reloads(detailBatch().progress, detailBatch().status));
      return d;
    });
    await runToEnd(startDetailBatch(4));
    expect(reloads.mock.calls).toEqual([[10, "running"], [20, "running"], [23, "done"]]);

    setShown(5);
    resetDetailBatch();
    await runToEnd(startDetailBatch(4));
    expect(reloads).toHaveBeenCalledTimes(3);
    dispose();
  });

  it("ignores a second start while running and ends in error when the list fails", async () => {
    let release: (v: unknown) => void = () => {};
    shell.handlers.set("cmd_get_competitors_without_description", () => [stub(1)]);
    shell.handlers.set("cmd_fetch_competitor_detail", () => new Promise((r) => (release = r)));
    const first = startDetailBatch(1);
    await vi.advanceTimersByTimeAsync(0);
    await startDetailBatch(2);
    expect(detailBatch().projectId).toBe(1);
    release("x");
    await runToEnd(first);
    expect(detailBatch().status).toBe("done");

    resetDetailBatch();
    expect(detailBatch()).toEqual({ status: "idle", progress: 0, total: 0, projectId: null });
    shell.failures.set("cmd_get_competitors_without_description", "database is locked");
    await startDetailBatch(3);
    expect(detailBatch()).toMatchObject({ status: "error", projectId: 3 });
  });

  it("is done at once with nothing to fetch", async () => {
    shell.handlers.set("cmd_get_competitors_without_description", () => []);
    await startDetailBatch(9);
    expect(detailBatch()).toEqual({ status: "done", progress: 0, total: 0, projectId: 9 });
  });

  it.each([
    [{ status: "running", progress: 0 }, false],
    [{ status: "running", progress: 9 }, false],
    [{ status: "running", progress: 10 }, true],
    [{ status: "done", progress: 3 }, true],
    [{ status: "cancelled", progress: 5 }, true],
    [{ status: "error", progress: 0 }, false],
    [{ status: "idle", progress: 0 }, false],
  ] as const)("reload point %j: %s", (s, expected) => {
    expect(isReloadPoint(s)).toBe(expected);
  });
});
