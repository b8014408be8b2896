// Fetches the missing store details of a project's competitors one by one, in the background.
// The state lives outside any page: leaving the Competitors page does not stop the batch,
// and coming back shows its progress.
import { createEffect, createMemo, createSignal, on } from "solid-js";
import { invoke } from "../shell";

export type BatchStatus = "idle" | "running" | "done" | "cancelled" | "error";

export interface DetailBatchState {
  status: BatchStatus;
  progress: number;
  total: number;
  projectId: number | null;
}

interface CompetitorStub {
  scan_id: number;
  app_id: string;
  name: string;
  store: string;
  language?: string | null;
}

// Google Play answers a quick run of detail pages with refusals; a short pause keeps it calm.
export const GOOGLE_PLAY_PAUSE_MS = 500;

const IDLE: DetailBatchState = { status: "idle", progress: 0, total: 0, projectId: null };
const [state, setState] = createSignal<DetailBatchState>(IDLE);
let cancelRequested = false;

export const detailBatch = state;

const patch = (p: Partial<DetailBatchState>) => setState((s) => ({ ...s, ...p }));
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function detailFetchArgs(row: { scan_id: number; app_id: string; name: string; store: string; language?: string | null }) {
  return { scanId: row.scan_id, appId: row.app_id, name: row.name, store: row.store, language: row.language || "en" };
}

/** Runs the batch for a project; a second start while one runs is ignored. */
export async function startDetailBatch(projectId: number): Promise<void> {
  if (state().status === "running") return;
  cancelRequested = false;
  setState({ status: "running", progress: 0, total: 0, projectId });
  let stubs: CompetitorStub[];
  try {
    stubs = await invoke<CompetitorStub[]>("cmd_get_competitors_without_description", { projectId });
    if (!Array.isArray(stubs)) throw new Error("not a list");
  } catch {
    patch({ status: "error" });
    return;
  }
  patch({ total: stubs.length });
  for (let i = 0; i < stubs.length; i++) {
    if (cancelRequested) {
      patch({ status: "cancelled" });
      return;
    }
    const stub = stubs[i];
    try {
      await invoke("cmd_fetch_competitor_detail", detailFetchArgs(stub));
    } catch {
      // The app keeps lacking its details; the next one is tried.
    }
    patch({ progress: i + 1 });
    if (stub.store === "Google Play" && i < stubs.length - 1) await pause(GOOGLE_PLAY_PAUSE_MS);
  }
  patch({ status: "done" });
}

/** Stops the batch before its next app; a request already sent completes. */
export function cancelDetailBatch(): void {
  cancelRequested = true;
}

export function resetDetailBatch(): void {
  cancelRequested = false;
  setState(IDLE);
}

/** Whether the table should be read again at this point of the batch: every tenth app and at the end. */
export function isReloadPoint(s: Pick<DetailBatchState, "status" | "progress">): boolean {
  if (s.status === "done" || s.status === "cancelled") return true;
  return s.status === "running" && s.progress > 0 && s.progress % 10 === 0;
}

/**
 * Calls reload at each reload point of a batch that works on the shown project. Must run
 * inside a component (or another reactive owner).
 */
export function watchBatchReloads(projectId: () => number, reload: () => void): void {
  const point = createMemo(() => {
    const s = state();
    return s.projectId === projectId() && isReloadPoint(s) ? `${s.status}:${s.progress}` : null;
  });
  createEffect(
    on(
      point,
      (p) => {
        if (p !== null) reload();
      },
      { defer: true },
    ),
  );
}
