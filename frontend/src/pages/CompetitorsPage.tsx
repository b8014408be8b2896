import { For, Show, createEffect, createMemo, createSignal, on, onMount } from "solid-js";
import toast from "solid-toast";
import {
  Badge,
  Button,
  EmptyState,
  LoadingState,
  PageHeader,
  Select,
  Spinner,
  TABLE_CLASSES,
  TableCard,
  Tabs,
  languageName,
  PagedFooter,
  createPaged,
} from "../components";
import { ChevronDownIcon, UsersIcon } from "../components/icons";
import { ProgressBar, SearchInput, StatRow } from "../components/Widgets";
import { createDebouncedValue, downloadFile, utcDateStamp } from "../components/widgetLogic";
import { useI18n } from "../i18n";
import { errorText, invoke, openUrl } from "../shell";
import {
  cancelDetailBatch,
  detailBatch,
  detailFetchArgs,
  resetDetailBatch,
  startDetailBatch,
  watchBatchReloads,
} from "../stores/competitorDetailBatch";
import { currentProjectId, loadProjects, projects, setCurrentProjectId } from "../stores/projects";
import {
  competitorsCsv,
  competitorsJson,
  distinct,
  filterCompetitors,
  formatCount,
  rowKey,
  shownDescription,
  storePage,
  viewCounts,
  type CompetitorView,
  type ProjectCompetitor,
} from "./competitorsLogic";

const PAGE_SIZES = [25, 50, 100];
const COLUMNS = 8;

function DownloadIcon(props: { size?: number }) {
  return (
    <svg width={props.size ?? 14} height={props.size ?? 14} viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M12 3v12m0 0-4-4m4 4 4-4M5 21h14" />
    </svg>
  );
}

// A rating of 0 is the store's "not rated yet", shown like a missing one.
function rating(row: ProjectCompetitor, locale: string): string | null {
  if (row.avg_rating === null || row.avg_rating === undefined || !(row.avg_rating > 0)) return null;
  const count = row.rating_count !== null && row.rating_count !== undefined ? ` (${formatCount(row.rating_count, locale)})` : "";
  return `★ ${row.avg_rating.toFixed(1)}${count}`;
}

export default function CompetitorsPage() {
  const { t, locale } = useI18n();
  const [rows, setRows] = createSignal<ProjectCompetitor[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [search, setSearch, searchInput] = createDebouncedValue("", 300);
  const [store, setStore] = createSignal("");
  const [language, setLanguage] = createSignal("");
  const [view, setView] = createSignal<CompetitorView>("");
  const [expanded, setExpanded] = createSignal<string | null>(null);
  const [fetching, setFetching] = createSignal<string | null>(null);

  onMount(() => void loadProjects());

  let generation = 0;
  async function loadRows(projectId = currentProjectId()) {
    const mine = ++generation;
    let list: ProjectCompetitor[] = [];
    try {
      const reply = await invoke<ProjectCompetitor[]>("cmd_get_project_competitors", { projectId });
      if (Array.isArray(reply)) list = reply;
    } catch {
      // An unreadable project shows as one without competitors.
    }
    if (mine !== generation) return;
    setRows(list);
    setLoading(false);
  }

  createEffect(on(currentProjectId, (id) => void loadRows(id)));
  watchBatchReloads(currentProjectId, () => void loadRows());

  const filtered = createMemo(() => filterCompetitors(rows(), { search: search(), store: store(), language: language(), view: view() }));
  const paged = createPaged(() => filtered(), 25);
  const slice = paged.slice;
  const setPage = paged.setPage;
  createEffect(on(filtered, () => setPage(1), { defer: true }));
  const counts = createMemo(() => viewCounts(rows()));
  const missing = createMemo(() => rows().filter((r) => !r.description).length);
  const stores = createMemo(() => distinct(rows(), "store"));
  const languages = createMemo(() => distinct(rows(), "language"));
  const batch = detailBatch;
  const batchRunning = () => batch().status === "running";
  const batchHere = () => batchRunning() && batch().projectId === currentProjectId();

  const toggle = async (row: ProjectCompetitor) => {
    const key = rowKey(row);
    if (expanded() === key) {
      setExpanded(null);
      return;
    }
    setExpanded(key);
    if (row.description || !row.app_id) return;
    setFetching(key);
    try {
      const description = await invoke<string>("cmd_fetch_competitor_detail", detailFetchArgs(row));
      if (typeof description === "string" && description !== "") await loadRows();
    } catch {
      // The row keeps lacking its description.
    } finally {
      if (fetching() === key) setFetching(null);
    }
  };

  const exportFile = async (kind: "csv" | "json") => {
    const name = `competitors-${utcDateStamp()}.${kind}`;
    try {
      if (kind === "csv") await downloadFile(competitorsCsv(filtered(), locale()), name, "text/csv;charset=utf-8");
      else await downloadFile(competitorsJson(filtered()), name, "application/json");
    } catch (e) {
      toast.error(`Export failed: ${errorText(e)}`);
    }
  };

  const actions = () => (
    <Show when={!loading() && rows().length > 0}>
      <Show
        when={batchRunning()}
        fallback={
          <Show when={missing() > 0}>
            <Button
              size="sm"
             
              onClick={() => {
                resetDetailBatch();
                void startDetailBatch(currentProjectId());
              }}
            >
              {t("competitors.fetchDetails")} ({missing()})
            </Button>
          </Show>
        }
      >
        <Button size="sm" variant="danger" onClick={cancelDetailBatch}>
          {t("competitors.cancelFetch")}
        </Button>
      </Show>
      <Button size="sm" variant="secondary" icon={<DownloadIcon />} onClick={() => void exportFile("csv")}>
        {t("competitors.exportCSV")}
      </Button>
      <Button size="sm" variant="secondary" icon={<DownloadIcon />} onClick={() => void exportFile("json")}>
        {t("competitors.exportJSON")}
      </Button>
    </Show>
  );

  return (
    <section class="flex h-full animate-fade-in flex-col" data-page="CompetitorsPage">
      <PageHeader title={t("competitors.title")} subtitle={t("competitors.subtitle")} actions={actions()} />
      <div class="flex min-h-0 flex-1 flex-col gap-4 px-8 py-6">
        <div class="flex flex-wrap items-center gap-3">
          <SearchInput
            size="sm"
            class="min-w-56 flex-1"
            value={searchInput()}
            onInput={setSearch}
            placeholder={t("competitors.searchPlaceholder")}
          />
          <div class="w-44">
            <Select
              size="sm"
              value={currentProjectId()}
              options={projects().map((p) => ({ value: p.id, label: p.name }))}
              onChange={(v) => {
                const id = Number.parseInt(v, 10);
                if (Number.isFinite(id)) setCurrentProjectId(id);
              }}
            />
          </div>
          <div class="w-36">
            <Select
              size="sm"
              value={store()}
              options={[{ value: "", label: t("competitors.allStores") }, ...stores().map((s) => ({ value: s, label: s }))]}
              onChange={(v) => {
                setStore(v);
                setPage(1);
              }}
            />
          </div>
          <Show when={languages().length > 0}>
            <div class="w-40">
              <Select
                size="sm"
                value={language()}
                options={[
                  { value: "", label: t("competitors.allLanguages") },
                  ...languages().map((code) => ({ value: code, label: languageName(code) })),
                ]}
                onChange={(v) => {
                  setLanguage(v);
                  setPage(1);
                }}
              />
            </div>
          </Show>
        </div>

        <Show when={!loading()} fallback={<LoadingState />}>
          <Show
            when={rows().length > 0}
            fallback={<EmptyState icon={<UsersIcon size={22} />} title={t("competitors.emptyTitle")} description={t("competitors.emptyDescription")} />}
          >
            <Tabs
              tabs={[
                { id: "", label: t("competitors.filterAll"), count: counts().all },
                { id: "market-gap", label: t("competitors.filterMarketGap"), count: counts().marketGap || undefined },
                { id: "top-rated", label: t("competitors.filterTopRated"), count: counts().topRated || undefined },
              ]}
              active={view()}
              onChange={(id) => {
                setView(id as CompetitorView);
                setPage(1);
              }}
            >
              <StatRow
                class="text-xs"
                stats={[
                  { value: filtered().length, label: t("competitors.total") },
                  { value: filtered().filter((r) => r.description).length, label: t("competitors.withDetails"), color: "emerald" },
                  { value: distinct(filtered(), "store").length, label: t("competitors.stores"), color: "cyan" },
                ]}
              />
            </Tabs>

            <Show when={view() === "market-gap"}>
              <p class="rounded-lg border border-warn/25 bg-warn-bg px-4 py-2.5 text-xs leading-relaxed text-fg-secondary">{t("competitors.marketGapHint")}</p>
            </Show>
            <Show when={view() === "top-rated"}>
              <p class="rounded-lg border border-accent/25 bg-accent-bg px-4 py-2.5 text-xs leading-relaxed text-fg-secondary">{t("competitors.topRatedHint")}</p>
            </Show>

            <Show when={batchHere()}>
              <div class="flex items-center gap-3" data-batch-progress>
                <ProgressBar value={batch().progress} max={batch().total || 1} height="0.375rem" />
                <span class="shrink-0 font-mono text-xs text-fg-hint tabular-nums">
                  {batch().progress}/{batch().total}
                </span>
              </div>
            </Show>

            <TableCard class="min-h-0 flex-1">
              {/* Fixed columns: long names and developers are cut, and an open description
                  never widens the table. */}
              <div class="min-h-0 flex-1 overflow-auto">
                <table class="w-full table-fixed border-collapse">
                  <thead class="sticky top-0 z-10">
                    <tr class={TABLE_CLASSES.headerRow}>
                      <th class={TABLE_CLASSES.th}>{t("competitors.name")}</th>
                      <th class={`${TABLE_CLASSES.th} w-16`}>{t("competitors.store")}</th>
                      <th class={`${TABLE_CLASSES.th} w-16`}>{t("competitors.lang")}</th>
                      <th class={`${TABLE_CLASSES.th} w-36`}>{t("competitors.rating")}</th>
                      <th class={`${TABLE_CLASSES.th} w-30`}>{t("competitors.downloads")}</th>
                      <th class={`${TABLE_CLASSES.th} w-36`}>{t("competitors.developer")}</th>
                      <th class={`${TABLE_CLASSES.th} w-32`}>{t("competitors.category")}</th>
                      <th class="w-10" />
                    </tr>
                  </thead>
                  <tbody>
                    <Show when={filtered().length > 0}>
                      <For each={slice().rows}>
                        {(row) => {
                          const key = rowKey(row);
                          const open = () => expanded() === key;
                          return (
                            <>
                              <tr
                                class={`${TABLE_CLASSES.tr} cursor-pointer ${open() ? "bg-surface-hover" : ""}`}
                                data-competitor-row={key}
                                aria-expanded={open()}
                                onClick={() => void toggle(row)}
                              >
                                <td class={TABLE_CLASSES.td}>
                                  <button
                                    type="button"
                                    title={`Open in ${row.store}`}
                                    class="block max-w-full truncate text-left font-medium text-fg hover:text-link hover:underline"
                                    onClick={(e) => {
                                      e.stopPropagation();
                                      void openUrl(storePage(row)).catch(() => {});
                                    }}
                                  >
                                    {row.name}
                                  </button>
                                </td>
                                <td class={TABLE_CLASSES.td}>
                                  <span class={`font-mono text-xs font-semibold ${row.store === "Google Play" ? "text-green" : "text-link"}`}>
                                    {row.store === "Google Play" ? "GP" : "AS"}
                                  </span>
                                </td>
                                <td class={`${TABLE_CLASSES.td} font-mono text-xs`}>{row.language ? row.language.toUpperCase() : "—"}</td>
                                <td class={`${TABLE_CLASSES.td} whitespace-nowrap font-mono text-xs tabular-nums`}>
                                  <Show when={rating(row, locale())} fallback={<span class="text-fg-faint">—</span>}>
                                    {(text) => <span class="text-warn">{text()}</span>}
                                  </Show>
                                </td>
                                <td class={`${TABLE_CLASSES.td} whitespace-nowrap font-mono text-xs text-violet`}>{row.download_count || "—"}</td>
                                <td class={`${TABLE_CLASSES.td} truncate`} title={row.developer ?? undefined}>
                                  {row.developer || "—"}
                                </td>
                                <td class={`${TABLE_CLASSES.td} truncate`}>
                                  <Show when={row.category} fallback={<span class="text-fg-faint">—</span>}>
                                    <Badge>{row.category}</Badge>
                                  </Show>
                                </td>
                                <td class="pr-3 text-fg-hint">
                                  <ChevronDownIcon size={14} class={`transition-transform ${open() ? "rotate-180" : ""}`} />
                                </td>
                              </tr>
                              <Show when={open()}>
                                <tr class="border-b border-edge-subtle bg-surface" data-competitor-detail={key}>
                                  <td colSpan={COLUMNS} class="px-6 py-4">
                                    <DetailPanel row={row} fetching={fetching() === key} />
                                  </td>
                                </tr>
                              </Show>
                            </>
                          );
                        }}
                      </For>
                    </Show>
                  </tbody>
                </table>
              </div>
              <Show when={filtered().length === 0}>
                <p class="py-10 text-center text-sm text-fg-hint">{t("competitors.noResults")}</p>
              </Show>
              <PagedFooter paged={paged} sizes={PAGE_SIZES} selectClass="w-28">
                <span class="font-mono tabular-nums" data-competitors-range>
                  {filtered().length > 0 ? `${slice().first}–${slice().last} of ${filtered().length}` : t("common.noResults")}
                </span>
              </PagedFooter>
            </TableCard>
          </Show>
        </Show>
      </div>
    </section>
  );
}

function DetailPanel(props: { row: ProjectCompetitor; fetching: boolean }) {
  const { t, locale } = useI18n();
  return (
    <Show
      when={!props.fetching}
      fallback={
        <div class="flex items-center gap-2 text-sm text-fg-hint">
          <Spinner size={14} class="text-accent" />
          {t("competitors.fetchingDetail")}
        </div>
      }
    >
      <Show when={props.row.description} fallback={<p class="text-sm italic text-fg-hint">{t("competitors.noDescription")}</p>}>
        {(description) => (
          <div class="space-y-3">
            <div class="flex flex-wrap gap-1.5">
              <Show when={props.row.language}>{(lang) => <Badge variant="violet">{lang().toUpperCase()}</Badge>}</Show>
              <Show when={rating(props.row, locale())}>{(text) => <Badge variant="amber">{text()}</Badge>}</Show>
              <Show when={props.row.download_count}>{(d) => <Badge variant="violet">{d()}</Badge>}</Show>
              <Show when={props.row.developer}>{(d) => <Badge variant="cyan">{d()}</Badge>}</Show>
            </div>
            <p class="max-w-4xl whitespace-pre-line text-sm leading-relaxed text-fg-secondary [overflow-wrap:anywhere]" data-competitor-description>
              {shownDescription(description())}
            </p>
          </div>
        )}
      </Show>
    </Show>
  );
}
