// The scan history: every stored scan of every project, searchable, sortable, paged, with
// per-scan actions, bulk deletion and a two-scan comparison. The page puts the toolbar into
// its tab bar and the list under it.
import { useNavigate } from "@solidjs/router";
import { For, Show, createEffect, createMemo, createSignal, on } from "solid-js";
import toast from "solid-toast";
import {
  Button,
  ConfirmDialog,
  EmptyState,
  IconButton,
  LoadingState,
  SearchInput,
  Spinner,
  TableCard,
  createDebouncedValue,
  PagedFooter,
  createPaged,
} from "../../components";
import { ChartIcon, CheckIcon, CloseIcon, SearchIcon, WarningIcon } from "../../components/icons";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { scanSession } from "../../stores/scanSession";
import {
  filterScans,
  formatScanTime,
  historyFirstDir,
  nextSort,
  plural,
  rangeText,
  rescanPrefill,
  isCustomKeywordsIdea,
  scanLanguages,
  sortScans,
  type HistorySortKey,
  type ScanPrefill,
  type ScanSummary,
  type SortState,
} from "./logic";

const PAGE_SIZES = [10, 25, 50];
const SORT_BUTTONS: { key: HistorySortKey; label: string }[] = [
  { key: "date", label: "Date" },
  { key: "name", label: "Name" },
  { key: "results", label: "Results" },
];

export function createHistoryList(onRescan: (prefill: ScanPrefill) => void) {
  const [scans, setScans] = createSignal<ScanSummary[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [search, setSearch, searchNow] = createDebouncedValue("", 300);
  const [sort, setSort] = createSignal<SortState<HistorySortKey>>({ key: "date", dir: "desc" });
  const [selected, setSelected] = createSignal<number[]>([]);
  const [deleting, setDeleting] = createSignal<number | null>(null);
  const [confirming, setConfirming] = createSignal<number | null>(null);
  const [bulkConfirm, setBulkConfirm] = createSignal(false);

  const load = async (quiet: boolean) => {
    try {
      const list = await invoke<ScanSummary[]>("cmd_get_scan_history", { projectId: null });
      setScans(Array.isArray(list) ? list : []);
    } catch (e) {
      if (!quiet) toast.error(`Failed to load history: ${errorText(e)}`);
    } finally {
      setLoading(false);
    }
  };
  // Loaded once, and again whenever a scan of this window starts or ends, so a row never
  // stays "Scanning..." after its scan is over.
  createEffect(on(scanSession.scanListVersion, (_v, previous) => void load(previous !== undefined)));

  const rescan = async (scan: ScanSummary) => {
    let seeds: string[] | null = null;
    if (isCustomKeywordsIdea(scan.app_idea)) {
      try {
        const meta = await invoke<{ seedKeywords?: string[] }>("cmd_get_scan_meta", { scanId: scan.id });
        seeds = Array.isArray(meta?.seedKeywords) ? meta.seedKeywords : null;
      } catch (e) {
        toast.error(`Could not load the scan's keywords: ${errorText(e)}`);
        return;
      }
    }
    const prefill = rescanPrefill(scan, seeds);
    if (prefill === null) {
      toast.error("This scan has no stored keywords to scan again.");
      return;
    }
    onRescan(prefill);
    document.getElementById("main-content")?.scrollTo({ top: 0, behavior: "smooth" });
  };

  const sorted = createMemo(() => sortScans(filterScans(scans(), search()), sort()));
  const paged = createPaged(() => sorted(), 10);
  const slice = paged.slice;
  const setPage = paged.setPage;
  const isSelected = (id: number) => selected().includes(id);
  const toggle = (id: number) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const removeScan = async (id: number) => {
    setDeleting(id);
    try {
      await invoke("cmd_delete_scan", { scanId: id });
      setScans((list) => list.filter((s) => s.id !== id));
      setSelected((s) => s.filter((x) => x !== id));
      toast.success("Scan deleted.");
    } catch (e) {
      toast.error(`Delete failed: ${errorText(e)}`);
    } finally {
      setDeleting(null);
      setConfirming(null);
    }
  };

  const removeSelected = async () => {
    setBulkConfirm(false);
    const gone = new Set<number>();
    for (const id of selected()) {
      try {
        await invoke("cmd_delete_scan", { scanId: id });
        gone.add(id);
      } catch {
        // A scan that would not go stays listed and is left out of the count.
      }
    }
    setScans((list) => list.filter((s) => !gone.has(s.id)));
    setSelected([]);
    toast.success(`Deleted ${plural(gone.size, "scan", "scans")}.`);
  };

  function Toolbar() {
    const { t } = useI18n();
    const navigate = useNavigate();
    return (
      <Show when={selected().length > 0}>
        <div class="flex items-center gap-2 animate-fade-in" data-history-toolbar>
          <span class="text-xs font-medium text-fg-muted">{selected().length} selected</span>
          <Show when={selected().length === 2}>
            <Button size="sm" variant="secondary" onClick={() => navigate(`/compare/${selected()[0]}/${selected()[1]}`)}>
              {t("history.compare")}
            </Button>
          </Show>
          <Button size="sm" variant="danger" onClick={() => setBulkConfirm(true)}>
            {t("history.deleteSelected")}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setSelected([])}>
            Clear
          </Button>
          <ConfirmDialog
            isOpen={bulkConfirm()}
            title="Delete Selected Scans"
            message={`Are you sure you want to delete ${plural(selected().length, "selected scan", "selected scans")}? This action cannot be undone.`}
            confirmLabel={`Delete ${selected().length}`}
            onConfirm={() => void removeSelected()}
            onCancel={() => setBulkConfirm(false)}
          />
        </div>
      </Show>
    );
  }

  function Body() {
    const { t, locale } = useI18n();
    const navigate = useNavigate();
    return (
      <div class="flex flex-col gap-3" data-history>
        <div class="flex flex-wrap items-center justify-between gap-3">
          <SearchInput
            value={searchNow()}
            onInput={(v) => {
              setSearch(v);
              setPage(1);
            }}
            placeholder={t("history.searchPlaceholder")}
            class="w-full max-w-xs"
          />
          <div class="flex items-center gap-1 text-xs">
            <span class="mr-1 text-fg-hint">Sort:</span>
            <For each={SORT_BUTTONS}>
              {(b) => (
                <button
                  type="button"
                  onClick={() => {
                    setSort(nextSort(sort(), b.key, historyFirstDir));
                    setPage(1);
                  }}
                  class={`rounded-md px-2 py-1 font-medium transition-colors ${
                    sort().key === b.key ? "bg-accent-bg text-accent" : "text-fg-hint hover:bg-surface-hover hover:text-fg"
                  }`}
                >
                  {b.label}
                  {sort().key === b.key ? (sort().dir === "asc" ? " ↑" : " ↓") : ""}
                </button>
              )}
            </For>
          </div>
        </div>

        <Show when={!loading()} fallback={<LoadingState message={t("common.loading")} />}>
          <Show
            when={scans().length > 0}
            fallback={<EmptyState icon={<ChartIcon size={22} />} title="No scans yet" description="Use the scanner above to research keywords for your app." />}
          >
            <Show
              when={sorted().length > 0}
              fallback={<EmptyState icon={<SearchIcon size={22} />} title={`No scans match "${search()}"`} />}
            >
              <TableCard>
                <ul class="divide-y divide-edge-subtle">
                  <For each={slice().rows}>
                    {(scan) => {
                      const running = () => scan.status === "scanning";
                      // The stored mark holds across restarts; the session's own list covers a
                      // row read before its scan ended.
                      const stopped = () => !running() && (scan.stopped === true || scanSession.stoppedScanIds().includes(scan.id));
                      const failed = () => scan.status === "error" && !stopped();
                      const langs = () => scanLanguages(scan.chosen_languages ?? "").length;
                      return (
                        <li
                          data-scan-row={scan.id}
                          class={`group flex items-center gap-4 px-4 py-3 transition-colors hover:bg-surface-hover/60 ${
                            isSelected(scan.id) ? "bg-accent-bg/40" : ""
                          }`}
                        >
                          <input
                            type="checkbox"
                            aria-label="Select scan"
                            title="Select scan"
                            checked={isSelected(scan.id)}
                            onChange={() => toggle(scan.id)}
                            class="h-4 w-4 shrink-0 cursor-pointer accent-emerald-500"
                          />
                          <div
                            class={`flex h-10 w-10 shrink-0 items-center justify-center rounded-xl ${
                              running() || stopped() ? "bg-warn-bg text-warn" : failed() ? "bg-danger-bg text-danger" : "bg-accent-bg text-accent"
                            }`}
                          >
                            <Show when={running()} fallback={<ChartIcon size={18} />}>
                              <Spinner size={18} />
                            </Show>
                          </div>
                          <div class="min-w-0 flex-1">
                            <div class="truncate text-sm font-medium text-fg" title={scan.app_idea}>
                              {scan.app_idea}
                            </div>
                            <div class="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-fg-hint">
                              <span class="font-mono text-fg-faint">#{scan.id}</span>
                              <span>{formatScanTime(scan.timestamp, locale())}</span>
                              <span class="font-medium text-fg-muted">{plural(scan.result_count, "result", "results")}</span>
                              <Show when={stopped()}>
                                <span class="font-medium text-warn" data-scan-stopped>
                                  Stopped
                                </span>
                              </Show>
                              <span>{plural(langs(), "lang", "langs")}</span>
                              <Show when={scan.error_count > 0}>
                                <span class="inline-flex items-center gap-1 text-warn">
                                  <WarningIcon size={12} />
                                  {plural(scan.error_count, "error", "errors")}
                                </span>
                              </Show>
                            </div>
                          </div>
                          <div class="flex shrink-0 items-center gap-1.5">
                            <Show
                              when={confirming() === scan.id}
                              fallback={
                                <>
                                  <Button
                                    size="sm"
                                    variant={running() ? "warning" : "secondary"}
                                    icon={running() ? <Spinner size={12} /> : undefined}
                                    onClick={() => navigate(`/scan/${scan.id}`)}
                                  >
                                    {running() ? "Scanning..." : t("history.viewResults")}
                                  </Button>
                                  <Button size="sm" variant="ghost" onClick={() => void rescan(scan)}>
                                    Re-scan
                                  </Button>
                                  <IconButton
                                    icon={deleting() === scan.id ? <Spinner size={14} /> : <CloseIcon size={14} />}
                                    title={t("common.delete")}
                                    variant="danger"
                                    disabled={deleting() === scan.id}
                                    onClick={() => setConfirming(scan.id)}
                                  />
                                </>
                              }
                            >
                              <span class="text-xs font-medium text-danger">{t("common.delete")}?</span>
                              <Button size="sm" variant="danger" icon={<CheckIcon size={12} />} loading={deleting() === scan.id} onClick={() => void removeScan(scan.id)}>
                                {t("common.yes")}
                              </Button>
                              <Button size="sm" variant="ghost" onClick={() => setConfirming(null)}>
                                {t("common.no")}
                              </Button>
                            </Show>
                          </div>
                        </li>
                      );
                    }}
                  </For>
                </ul>
                <PagedFooter paged={paged} sizes={PAGE_SIZES}>
                  <span data-history-count>{rangeText(slice(), "scan", "scans")}</span>
                </PagedFooter>
              </TableCard>
            </Show>
          </Show>
        </Show>
      </div>
    );
  }

  return { Toolbar, Body, count: () => scans().length };
}
