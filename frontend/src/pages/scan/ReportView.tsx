// The "Keyword Opportunity Report": grouped results with filters, sort, pages, selection,
// favourites, copy and exports, the scan's competitors and the pain points from reviews.
import { useNavigate } from "@solidjs/router";
import { For, Show, createEffect, createMemo, createSignal, on, type JSX } from "solid-js";
import toast from "solid-toast";
import {
  Badge,
  Button,
  PageHeader,
  PagedFooter,
  type Paged,
  createPaged,
  SearchInput,
  Select,
  Slider,
  StatRow,
  TABLE_CLASSES,
  TableBody,
  TableCard,
  Tabs,
  createDebouncedValue,
  downloadFile,
  languageName,
  localizeStoreUrl,
  storeLinkFor,
  utcDateStamp,
} from "../../components";
import { ChevronDownIcon } from "../../components/icons";
import { format, useI18n } from "../../i18n";
import { errorText, invoke, writeClipboardText } from "../../shell";
import { currentProjectId } from "../../stores/projects";
import { scanSession } from "../../stores/scanSession";
import { nextSort, plural, type SortState } from "../research/logic";
import {
  TIER_TEXT,
  TREND_GLYPH,
  copyText,
  favoriteFor,
  favoriteKey,
  filterGroups,
  groupKeywordResults,
  liveStats,
  opportunityTier,
  ratingText,
  reportFirstDir,
  resultsCsv,
  resultsJson,
  selectionKey,
  severityVariant,
  signed,
  sortGlyph,
  sortGroups,
  trendMarkFor,
  type CompetitorApp,
  type GroupedKeywordRow,
  type ReportSortKey,
  type ReviewInsight,
  type StoredKeywordResult,
  type TrendMark,
} from "./logic";
import { COLUMN_TIPS, Figure, HeaderTip, ScorePill, StoreSearchButtons, TIER_STYLE, openOutside } from "./parts";
import { TrendDialog, loadTrend, type TrendData } from "./TrendDialog";

const PAGE_SIZES = [25, 50, 100];

export interface ReportProps {
  results: StoredKeywordResult[];
  routeId: number | null;
  scanId: number | null;
  trend: Map<string, TrendMark>;
  competitors: CompetitorApp[];
  favoriteKeys: Set<string>;
  onFavorited: (key: string) => void;
}

export function ReportView(props: ReportProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [language, setLanguage] = createSignal("");
  const [text, setText, textNow] = createDebouncedValue("", 300);
  const [minScore, setMinScore] = createSignal(0);
  const [sort, setSort] = createSignal<SortState<ReportSortKey>>({ key: "score", dir: "desc" });
  const [expanded, setExpanded] = createSignal<number | null>(null);
  const [ideaOpen, setIdeaOpen] = createSignal(false);
  const [selection, setSelection] = createSignal<Set<string>>(new Set());
  const [trendData, setTrendData] = createSignal<TrendData | null>(null);
  const [tab, setTab] = createSignal<"keywords" | "competitors" | "insights">("keywords");

  const groups = createMemo(() => groupKeywordResults(props.results));
  const stats = createMemo(() => liveStats(groups()));
  const languages = createMemo(() => [...new Set(groups().map((g) => g.language))].sort());
  const filtered = createMemo(() => sortGroups(filterGroups(groups(), { language: language(), text: text(), minScore: minScore() }), sort()));
  const kw = createPaged(() => filtered(), 50);
  const kwSlice = kw.slice;
  const insights = () => scanSession.reviewInsights() as unknown as ReviewInsight[];
  const comp = createPaged(() => props.competitors, 25);
  const compSlice = comp.slice;
  const ins = createPaged(insights, 25);
  const insSlice = ins.slice;
  const selectedRows = () => filtered().filter((g) => selection().has(selectionKey(g)));
  const filtersSet = () => language() !== "" || textNow() !== "" || minScore() > 0;

  createEffect(
    on(
      filtered,
      () => {
        kw.setPage(1);
        setExpanded(null);
      },
      { defer: true },
    ),
  );

  const title = () => (props.routeId !== null ? `#${props.routeId} ${t("results.title")}` : t("results.title"));

  const exportRows = async (rows: GroupedKeywordRow[], kind: "csv" | "json", prefix: string, done: string) => {
    if (rows.length === 0) {
      if (prefix === "kavrel-results-") toast.error(t("common.noResultsToExport"));
      return;
    }
    const name = `${prefix}${utcDateStamp()}.${kind}`;
    try {
      if (kind === "csv") await downloadFile(resultsCsv(rows), name, "text/csv");
      else await downloadFile(resultsJson(rows), name, "application/json");
      toast.success(done);
    } catch (e) {
      toast.error(`Export failed: ${errorText(e)}`);
    }
  };

  const copyKeyword = async (keyword: string) => {
    try {
      await writeClipboardText(keyword);
      toast.success(`Copied "${keyword}"`);
    } catch {
      toast.error("Failed to copy to clipboard.");
    }
  };

  const saveFavorite = async (g: GroupedKeywordRow): Promise<boolean> => {
    try {
      await invoke("cmd_add_favorite", { fav: favoriteFor(g, props.scanId) });
      props.onFavorited(favoriteKey(g.language, g.translated_keyword));
      return true;
    } catch (e) {
      toast.error(`Failed to save favorite: ${errorText(e)}`);
      return false;
    }
  };

  const favoriteOne = async (g: GroupedKeywordRow) => {
    if (await saveFavorite(g)) toast.success(`Saved "${g.translated_keyword}" to favorites.`);
  };

  const favoriteSelected = async () => {
    let saved = 0;
    for (const g of selectedRows()) if (await saveFavorite(g)) saved++;
    toast.success(`Added ${plural(saved, "keyword", "keywords")} to favorites.`);
    setSelection(new Set<string>());
  };

  const copySelected = async () => {
    const { text: lines, count } = copyText(selectedRows());
    try {
      await writeClipboardText(lines);
      toast.success(`Copied ${count} keywords to clipboard.`);
    } catch {
      toast.error("Failed to copy to clipboard.");
    }
  };

  const openTrend = async (g: GroupedKeywordRow) => {
    const data = await loadTrend(g.translated_keyword, g.language);
    if (data) setTrendData(data);
  };

  const toggleRow = (key: string) =>
    setSelection((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const pageKeys = () => kwSlice().rows.map(selectionKey);
  const pageAllSelected = () => pageKeys().length > 0 && pageKeys().every((k) => selection().has(k));
  const togglePage = () =>
    setSelection((s) => {
      const next = new Set(s);
      const all = pageAllSelected();
      for (const k of pageKeys()) {
        if (all) next.delete(k);
        else next.add(k);
      }
      return next;
    });

  const sortHeader = (label: string, key: ReportSortKey) => (
    <button
      type="button"
      class={`inline-flex items-center gap-1 uppercase tracking-wider ${sort().key === key ? "text-accent" : "hover:text-fg"}`}
      onClick={() => setSort(nextSort(sort(), key, reportFirstDir))}
    >
      {label}
      <span class="text-[10px]">{sortGlyph(sort(), key)}</span>
    </button>
  );

  return (
    <div data-report-view>
      <PageHeader
        backHref="/"
        title={title()}
        subtitle={t("results.subtitle")}
        actions={
          <>
            <Button variant="secondary" size="sm" onClick={() => void exportRows(filtered(), "csv", "kavrel-results-", `Exported ${filtered().length} keywords as CSV.`)}>
              {t("results.exportCSV")}
            </Button>
            <Button variant="secondary" size="sm" onClick={() => void exportRows(filtered(), "json", "kavrel-results-", `Exported ${filtered().length} keywords as JSON.`)}>
              {t("results.exportJSON")}
            </Button>
            <Show when={filtered().length > 0}>
              <Button
                size="sm"
                onClick={() => navigate(`/listings?create=true&projectId=${currentProjectId()}&scanId=${props.scanId ?? ""}`)}
              >
                {t("scan.createListing")}
              </Button>
            </Show>
          </>
        }
      />

      <div class="mx-auto flex max-w-7xl flex-col gap-4 px-8 py-6">
        <Show when={scanSession.appIdea() !== "" || scanSession.seedKeywords().length > 0}>
          <div class="rounded-xl border border-edge bg-surface-card" data-idea-panel>
            <button type="button" class="flex w-full items-center gap-3 px-4 py-3 text-left" onClick={() => setIdeaOpen(!ideaOpen())} aria-expanded={ideaOpen()}>
              <span class="shrink-0 rounded-md bg-violet-bg px-2 py-0.5 text-[11px] font-semibold uppercase tracking-wide text-violet">{t("scan.appIdea")}</span>
              <Show when={!ideaOpen()}>
                <span class="min-w-0 flex-1 truncate text-sm text-fg-secondary">{scanSession.appIdea()}</span>
                <span class="flex shrink-0 items-center gap-1">
                  <For each={scanSession.seedKeywords().slice(0, 3)}>{(s) => <Badge>{s}</Badge>}</For>
                  <Show when={scanSession.seedKeywords().length > 3}>
                    <span class="text-xs text-fg-hint">+{scanSession.seedKeywords().length - 3}</span>
                  </Show>
                </span>
              </Show>
              <Show when={ideaOpen()}>
                <span class="flex-1" />
              </Show>
              <ChevronDownIcon size={16} class={`shrink-0 text-fg-hint transition-transform ${ideaOpen() ? "rotate-180" : ""}`} />
            </button>
            <Show when={ideaOpen()}>
              <div class="border-t border-edge-subtle px-4 py-3 animate-fade-in">
                <p class="whitespace-pre-wrap text-sm leading-relaxed text-fg-secondary">{scanSession.appIdea()}</p>
                <Show when={scanSession.seedKeywords().length > 0}>
                  <div class="mt-3 text-xs font-medium text-fg-hint">{t("scan.seedKeywords")}</div>
                  <div class="mt-1.5 flex flex-wrap gap-1">
                    <For each={scanSession.seedKeywords()}>{(s) => <Badge>{s}</Badge>}</For>
                  </div>
                </Show>
              </div>
            </Show>
          </div>
        </Show>

        <Tabs
          tabs={[
            { id: "keywords", label: t("scan.tabKeywords"), count: groups().length },
            { id: "competitors", label: t("scan.tabCompetitors"), count: props.competitors.length || undefined },
            { id: "insights", label: t("scan.tabPainPoints"), count: insights().length || undefined },
          ]}
          active={tab()}
          onChange={(id) => setTab(id as "keywords" | "competitors" | "insights")}
        >
          <Show
            when={selection().size > 0}
            fallback={
              <StatRow
                stats={[
                  { value: stats().keywords, label: t("results.totalResults") },
                  { value: stats().golden, label: t("results.goldenOpportunities"), color: "emerald" },
                  { value: stats().avgScore, label: t("results.averageScore") },
                ]}
              />
            }
          >
            <div class="flex items-center gap-1.5" data-selection-bar>
              <span class="mr-1 text-xs font-medium text-fg-muted">
                {selection().size} {t("results.selected")}
              </span>
              <Button size="sm" variant="ghost" onClick={() => void exportRows(selectedRows(), "csv", "kavrel-selected-", `Exported ${selectedRows().length} selected keywords.`)}>
                CSV
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void exportRows(selectedRows(), "json", "kavrel-selected-", `Exported ${selectedRows().length} selected results.`)}>
                JSON
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void copySelected()}>
                Copy
              </Button>
              <Button size="sm" variant="secondary" onClick={() => void favoriteSelected()}>
                {t("results.addToFavorites")}
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setSelection(new Set<string>())}>
                {t("scan.clearSelection")}
              </Button>
            </div>
          </Show>
        </Tabs>

        <Show when={tab() === "keywords"}>
          <div class="flex flex-wrap items-center gap-3">
            <SearchInput value={textNow()} onInput={setText} placeholder={t("results.filterKeyword")} size="sm" class="w-64" />
            <Select
              size="sm"
              class="w-48!"
              value={language()}
              options={[{ value: "", label: t("results.filterLanguage") }, ...languages().map((l) => ({ value: l, label: languageName(l) }))]}
              onChange={setLanguage}
            />
            <Slider label="Score ≥" value={minScore()} onChange={setMinScore} min={0} max={100} showValue class="w-60" />
            <Show when={filtersSet()}>
              <button
                type="button"
                class="text-xs font-medium text-accent hover:underline"
                onClick={() => {
                  setLanguage("");
                  setText("");
                  setMinScore(0);
                }}
              >
                {t("scan.clearAllFilters")}
              </button>
            </Show>
          </div>

          <TableCard>
            <TableBody>
              <thead class="sticky top-0 z-10 bg-surface-card">
                <tr class={TABLE_CLASSES.headerRow}>
                  <th class={`${TABLE_CLASSES.th} w-10`}>
                    <input
                      type="checkbox"
                      title={t("scan.selectAllOnPage")}
                      aria-label={t("scan.selectAllOnPage")}
                      checked={pageAllSelected()}
                      onChange={togglePage}
                      class="h-4 w-4 cursor-pointer accent-emerald-500"
                    />
                  </th>
                  <th class={TABLE_CLASSES.th}>{sortHeader("Keyword", "keyword")}</th>
                  <th class={TABLE_CLASSES.th}>{sortHeader("Lang", "language")}</th>
                  <th class={TABLE_CLASSES.th}>GP</th>
                  <th class={TABLE_CLASSES.th}>AS</th>
                  <th class={TABLE_CLASSES.th} title={COLUMN_TIPS.best}>
                    {sortHeader("Best", "score")}
                  </th>
                  <th class={TABLE_CLASSES.th}>
                    <HeaderTip label="Vol" tip={COLUMN_TIPS.vol} />
                  </th>
                  <th class={TABLE_CLASSES.th}>
                    <HeaderTip label="Diff" tip={COLUMN_TIPS.diff} />
                  </th>
                  <th class={TABLE_CLASSES.th}>Apps</th>
                </tr>
              </thead>
              <tbody data-report-rows>
                <Show when={filtered().length === 0}>
                  <EmptyRow columns={9} text={t("scan.noResultsMatchFilters")} />
                </Show>
                <For each={kwSlice().rows}>
                  {(g, i) => (
                    <>
                      <KeywordRow
                        g={g}
                        open={expanded() === i()}
                        selected={selection().has(selectionKey(g))}
                        favorite={props.favoriteKeys.has(favoriteKey(g.language, g.translated_keyword))}
                        trend={trendMarkFor(props.trend, g)}
                        onToggleOpen={() => setExpanded(expanded() === i() ? null : i())}
                        onSelect={() => toggleRow(selectionKey(g))}
                        onCopy={() => void copyKeyword(g.translated_keyword)}
                        onFavorite={() => void favoriteOne(g)}
                        onTrend={() => void openTrend(g)}
                      />
                      <Show when={expanded() === i()}>
                        <RowDetail g={g} t={t} />
                      </Show>
                    </>
                  )}
                </For>
              </tbody>
            </TableBody>
            <ReportFooter paged={kw} empty={t("scan.zeroResults")} perPage={t("scan.perPage")} />
          </TableCard>
        </Show>

        <Show when={tab() === "competitors"}>
          <TableCard>
            <TableBody>
              <thead>
                <tr class={TABLE_CLASSES.headerRow}>
                  <th class={TABLE_CLASSES.th}>{t("scan.appName")}</th>
                  <th class={TABLE_CLASSES.th}>{t("scan.store")}</th>
                  <th class={TABLE_CLASSES.th}>{t("scan.rating")}</th>
                  <th class={TABLE_CLASSES.th}>{t("scan.downloads")}</th>
                  <th class={TABLE_CLASSES.th}>{t("scan.developer")}</th>
                  <th class={TABLE_CLASSES.th}>{t("scan.category")}</th>
                </tr>
              </thead>
              <tbody>
                <Show when={props.competitors.length === 0}>
                  <EmptyRow columns={6} text={t("scan.noCompetitorData")} />
                </Show>
                <For each={compSlice().rows}>
                  {(c) => (
                    <tr class={TABLE_CLASSES.tr}>
                      <td class={TABLE_CLASSES.td}>
                        <button
                          type="button"
                          class="text-left font-medium text-link hover:underline"
                          title={`Open in ${c.store}`}
                          onClick={() => openOutside(c.store_url ? c.store_url : storeLinkFor(c.store, c.app_id, "en"))}
                        >
                          {c.name}
                        </button>
                      </td>
                      <td class={TABLE_CLASSES.td}>
                        <span class={`font-mono text-xs font-bold ${c.store === "Google Play" ? "text-green" : "text-link"}`}>
                          {c.store === "Google Play" ? "GP" : "AS"}
                        </span>
                      </td>
                      <td class={`${TABLE_CLASSES.td} whitespace-nowrap text-xs`}>{ratingText(c.avg_rating, c.rating_count)}</td>
                      <td class={TABLE_CLASSES.td}>{c.download_count || "—"}</td>
                      <td class={TABLE_CLASSES.td}>{c.developer || "—"}</td>
                      <td class={TABLE_CLASSES.td}>{c.category || "—"}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </TableBody>
            <ReportFooter paged={comp} empty={t("scan.zeroCompetitors")} perPage={t("scan.perPage")} />
          </TableCard>
        </Show>

        <Show when={tab() === "insights"}>
          <TableCard>
            <TableBody>
              <thead>
                <tr class={TABLE_CLASSES.headerRow}>
                  <th class={TABLE_CLASSES.th}>{t("scan.painPoint")}</th>
                  <th class={TABLE_CLASSES.th}>{t("scan.severity")}</th>
                  <th class={TABLE_CLASSES.th}>{t("scan.sourceApps")}</th>
                  <th class={TABLE_CLASSES.th}>Keywords</th>
                </tr>
              </thead>
              <tbody>
                <Show when={insights().length === 0}>
                  <EmptyRow columns={4} text={t("scan.noReviewInsights")} />
                </Show>
                <For each={insSlice().rows}>
                  {(p) => (
                    <tr class={TABLE_CLASSES.tr}>
                      <td class={`${TABLE_CLASSES.td} max-w-md`}>
                        <div class="font-medium text-fg">{p.label}</div>
                        <div class="line-clamp-2 text-xs text-fg-hint">{p.description}</div>
                      </td>
                      <td class={TABLE_CLASSES.td}>
                        <Badge variant={severityVariant(p.severity ?? "")} class="uppercase">
                          {p.severity}
                        </Badge>
                      </td>
                      <td class={TABLE_CLASSES.td}>
                        <Chips list={p.source_apps} />
                      </td>
                      <td class={TABLE_CLASSES.td}>
                        <Chips list={p.keywords} />
                      </td>
                    </tr>
                  )}
                </For>
              </tbody>
            </TableBody>
            <ReportFooter paged={ins} empty={t("scan.zeroInsights")} perPage={t("scan.perPage")} />
          </TableCard>
        </Show>
      </div>

      <TrendDialog data={trendData()} onClose={() => setTrendData(null)} />
    </div>
  );
}

function Chips(props: { list: string[] | undefined }) {
  return (
    <Show when={(props.list ?? []).length > 0} fallback={<span class="text-fg-faint">—</span>}>
      <div class="flex flex-wrap gap-1">
        <For each={props.list}>{(s) => <Badge>{s}</Badge>}</For>
      </div>
    </Show>
  );
}

// "1–50 of 120", or `empty` when there are no rows.
function rangeOr(slice: { first: number; last: number; total: number }, empty: string): string {
  return slice.total === 0 ? empty : `${slice.first}–${slice.last} of ${slice.total}`;
}

/** The footer every report table has: the rows shown (or `empty`), page size and pages. */
function ReportFooter<T>(props: { paged: Paged<T>; empty: string; perPage: string }) {
  return (
    <PagedFooter paged={props.paged} sizes={PAGE_SIZES} sizeLabel={(n) => format(props.perPage, n)}>
      <span data-footer-count>{rangeOr(props.paged.slice(), props.empty)}</span>
    </PagedFooter>
  );
}

/** The one row a report table shows when it has none. */
function EmptyRow(props: { columns: number; text: string }) {
  return (
    <tr>
      <td colspan={props.columns} class="px-4 py-12 text-center text-sm text-fg-hint">
        {props.text}
      </td>
    </tr>
  );
}

function KeywordRow(props: {
  g: GroupedKeywordRow;
  open: boolean;
  selected: boolean;
  favorite: boolean;
  trend: TrendMark | undefined;
  onToggleOpen: () => void;
  onSelect: () => void;
  onCopy: () => void;
  onFavorite: () => void;
  onTrend: () => void;
}) {
  const g = () => props.g;
  const tier = () => opportunityTier(g().best_score);
  const stop = (fn: () => void) => (e: MouseEvent) => {
    e.stopPropagation();
    fn();
  };
  const iconBtn = "rounded p-0.5 text-fg-faint transition-colors hover:bg-surface-hover hover:text-fg";
  return (
    <tr
      class={`group cursor-pointer ${TABLE_CLASSES.tr} ${props.selected ? "bg-accent-bg/40" : ""} ${props.open ? "bg-surface-hover/60" : ""}`}
      onClick={(e) => {
        const target = e.target as HTMLElement;
        if (target.closest("button, input, a")) return;
        props.onToggleOpen();
      }}
      data-report-row={g().key}
    >
      <td class={TABLE_CLASSES.td}>
        <input type="checkbox" aria-label="Select row" checked={props.selected} onChange={() => props.onSelect()} class="h-4 w-4 cursor-pointer accent-emerald-500" />
      </td>
      <td class={TABLE_CLASSES.td}>
        <div class="flex items-center gap-2">
          <span class="font-medium text-fg">{g().translated_keyword}</span>
          <StoreSearchButtons keyword={g().translated_keyword} language={g().language} />
          <button type="button" class={`${iconBtn} opacity-0 group-hover:opacity-100`} title="Copy keyword" aria-label="Copy keyword" onClick={(e) => {
              e.stopPropagation();
              props.onCopy();
            }}>
            <CopyGlyph />
          </button>
          <button
            type="button"
            class={`${iconBtn} ${props.favorite ? "text-warn" : "opacity-0 group-hover:opacity-100"}`}
            title={props.favorite ? "Favorited" : "Add to favorites"}
            aria-label={props.favorite ? "Favorited" : "Add to favorites"}
            data-favorite={props.favorite ? "true" : "false"}
            onClick={(e) => {
              e.stopPropagation();
              props.onFavorite();
            }}
          >
            <StarGlyph filled={props.favorite} />
          </button>
        </div>
        <Show when={g().language !== "en" && g().english_keyword !== g().translated_keyword}>
          <div class="text-xs text-fg-faint">{g().english_keyword}</div>
        </Show>
        <Show when={g().avg_rating !== undefined || g().download_count || g().category}>
          <div class="mt-1 flex flex-wrap gap-1">
            <Show when={g().avg_rating !== undefined}>
              <Badge variant="amber">
                ★ {(g().avg_rating ?? 0).toFixed(1)}
                <Show when={g().rating_count !== undefined}> ({(g().rating_count ?? 0).toLocaleString("en-US")})</Show>
              </Badge>
            </Show>
            <Show when={g().download_count}>
              <Badge variant="cyan">↓ {g().download_count}</Badge>
            </Show>
            <Show when={g().category}>
              <Badge>{g().category}</Badge>
            </Show>
          </div>
        </Show>
      </td>
      <td class={`${TABLE_CLASSES.td} whitespace-nowrap`}>
        <span class="text-fg-secondary">{languageName(g().language)}</span>
        <span class="ml-1.5 font-mono text-[10px] text-fg-faint">{g().language.toUpperCase()}</span>
      </td>
      <td class={TABLE_CLASSES.td}>
        <Show when={g().gp_score !== undefined} fallback={<span class="text-fg-faint">—</span>}>
          <ScorePill score={g().gp_score ?? 0} />
        </Show>
      </td>
      <td class={TABLE_CLASSES.td}>
        <Show when={g().as_score !== undefined} fallback={<span class="text-fg-faint">—</span>}>
          <ScorePill score={g().as_score ?? 0} />
        </Show>
      </td>
      <td class={`${TABLE_CLASSES.td} min-w-36`}>
        <div class="flex items-center gap-1.5">
          <Show when={props.trend}>
            {(mark) => (
              <button
                type="button"
                class={`text-[10px] ${mark().direction > 0 ? "text-accent" : mark().direction < 0 ? "text-danger" : "text-fg-faint"} hover:scale-125`}
                title={`Score changed by ${signed(mark().delta)} vs previous scan`}
                onClick={stop(props.onTrend)}
                data-trend-mark={mark().direction}
              >
                {TREND_GLYPH[mark().direction]}
              </button>
            )}
          </Show>
          <span class={`font-mono text-sm font-bold tabular-nums ${TIER_STYLE[tier()].text}`}>{g().best_score}</span>
        </div>
        <div class="mt-1 h-1 w-full overflow-hidden rounded-full bg-surface-hover">
          <div class={`h-full rounded-full ${TIER_STYLE[tier()].bar}`} style={{ width: `${Math.min(100, g().best_score)}%` }} />
        </div>
        <div class={`mt-0.5 text-[10px] ${TIER_STYLE[tier()].text}`}>{TIER_TEXT[tier()]}</div>
      </td>
      <td class={TABLE_CLASSES.td}>
        <Figure value={g().volume_score} tone="vol" />
      </td>
      <td class={TABLE_CLASSES.td}>
        <Figure value={g().difficulty_score} tone="diff" />
      </td>
      <td class={TABLE_CLASSES.td}>
        <span class="inline-flex items-center gap-1 font-mono text-xs text-fg-muted">
          {g().gp_apps + g().as_apps}
          <ChevronDownIcon size={12} class={`transition-transform ${props.open ? "rotate-180" : ""}`} />
        </span>
      </td>
    </tr>
  );
}

function RowDetail(props: { g: GroupedKeywordRow; t: (key: string) => string }) {
  const g = () => props.g;
  const none = () => g().gp_top_apps.length === 0 && g().as_top_apps.length === 0;
  const store = (name: "Google Play" | "App Store", titles: string[], urls: string[], mark: JSX.Element, chip: string) => (
    <Show when={titles.length > 0}>
      <div>
        <div class="mb-2 flex items-center gap-1.5 text-xs font-medium text-fg-muted">
          {mark}
          {name} — "{g().english_keyword}" in {languageName(g().language)}
        </div>
        <div class="flex flex-wrap gap-1.5">
          <For each={titles}>
            {(title, i) => (
              <button
                type="button"
                class={`inline-flex max-w-64 items-center gap-1.5 rounded-md border px-2 py-1 text-xs transition-colors ${chip}`}
                title={title}
                onClick={() => openOutside(urls[i()] ? localizeStoreUrl(urls[i()], g().language) : storeLinkFor(name, title, g().language))}
              >
                <span class="font-mono text-[10px] opacity-60">{i() + 1}</span>
                <span class="truncate">{title}</span>
              </button>
            )}
          </For>
        </div>
      </div>
    </Show>
  );
  return (
    <tr class="border-b border-edge-subtle bg-surface-hover/40" data-row-detail>
      <td colspan={9} class="px-6 py-4">
        <Show when={!none()} fallback={<div class="text-sm text-accent">{props.t("scan.noAppTitles")}</div>}>
          <div class="flex flex-col gap-4">
            {store("Google Play", g().gp_top_apps, g().gp_top_app_urls, <span class="text-green">▶</span>, "border-green/25 bg-green-bg text-fg-secondary hover:border-green/50")}
            {store("App Store", g().as_top_apps, g().as_top_app_urls, <AppleGlyph />, "border-link/25 bg-link-bg text-fg-secondary hover:border-link/50")}
          </div>
        </Show>
        <Show when={g().avg_rating !== undefined || g().download_count || g().developer || g().category}>
          <div class="mt-3 flex flex-wrap gap-1.5">
            <Show when={g().avg_rating !== undefined}>
              <Badge variant="amber">{ratingText(g().avg_rating, g().rating_count)}</Badge>
            </Show>
            <Show when={g().download_count}>
              <Badge variant="cyan">↓ {g().download_count}</Badge>
            </Show>
            <Show when={g().developer}>
              <Badge variant="violet">{g().developer}</Badge>
            </Show>
            <Show when={g().category}>
              <Badge>{g().category}</Badge>
            </Show>
          </div>
        </Show>
      </td>
    </tr>
  );
}

function CopyGlyph() {
  return (
    <svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <rect x="9" y="9" width="12" height="12" rx="2" />
      <path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1" />
    </svg>
  );
}

function StarGlyph(props: { filled: boolean }) {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill={props.filled ? "currentColor" : "none"} stroke="currentColor" stroke-width="2" stroke-linejoin="round" aria-hidden="true">
      <path d="m12 3 2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 2.9 1.1-6.2L3 9.6l6.2-.9z" />
    </svg>
  );
}

function AppleGlyph() {
  return (
    <svg width="12" height="12" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" class="text-fg-muted">
      <path d="M16.4 12.6c0-2.4 2-3.6 2.1-3.7-1.1-1.7-2.9-1.9-3.5-1.9-1.5-.2-2.9.9-3.7.9-.8 0-1.9-.9-3.2-.8-1.6 0-3.1 1-4 2.4-1.7 3-.4 7.3 1.2 9.7.8 1.2 1.8 2.5 3 2.4 1.2 0 1.7-.8 3.1-.8s1.9.8 3.2.7c1.3 0 2.1-1.2 2.9-2.4.9-1.3 1.3-2.6 1.3-2.7-.1 0-2.4-.9-2.4-3.8zM14 5.4c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5-.6.7-1.2 1.8-1 2.9 1 .1 2.1-.6 2.8-1.4z" />
    </svg>
  );
}
