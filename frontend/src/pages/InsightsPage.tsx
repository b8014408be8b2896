import { For, Show, createEffect, createMemo, createSignal, createUniqueId, on, onMount } from "solid-js";
import toast from "solid-toast";
import { EmptyState, LoadingState, PageHeader, Select, TABLE_CLASSES, Tabs, languageName } from "../components";
import { DeltaBadge, StatRow } from "../components/Widgets";
import { format, useI18n } from "../i18n";
import { errorText, invoke } from "../shell";
import { currentProjectId, loadProjects, projects, setCurrentProjectId } from "../stores/projects";
import { signed } from "./scan/logic";
import {
  CHART_GUIDES,
  CHART_HEIGHT,
  CHART_WIDTH,
  bandWidths,
  chartPaths,
  chartPoints,
  chartRange,
  historyChanges,
  keywordBarWidth,
  keywordScale,
  languageOptions,
  languageScale,
  sameMover,
  splitMovers,
  type Analytics,
  type RankHistoryPoint,
  type TopMover,
} from "./insightsLogic";

type Tab = "overview" | "rank-tracker";

function Card(props: { title: string; class?: string; children: import("solid-js").JSX.Element; aside?: import("solid-js").JSX.Element }) {
  return (
    <div class={`rounded-xl border border-edge bg-surface-card p-5 ${props.class ?? ""}`}>
      <div class="mb-4 flex items-center justify-between gap-3">
        <h2 class="text-sm font-semibold text-fg">{props.title}</h2>
        {props.aside}
      </div>
      {props.children}
    </div>
  );
}

function NoData() {
  const { t } = useI18n();
  return <p class="py-6 text-center text-sm text-fg-hint">{t("common.noData")}</p>;
}

export default function InsightsPage() {
  const { t } = useI18n();
  const [tab, setTab] = createSignal<Tab>("overview");
  const [language, setLanguage] = createSignal("");
  const [analytics, setAnalytics] = createSignal<Analytics | null>(null);
  const [analyticsLoading, setAnalyticsLoading] = createSignal(true);
  const [languages, setLanguages] = createSignal<string[]>([]);
  const [movers, setMovers] = createSignal<TopMover[]>([]);
  const [moversLoading, setMoversLoading] = createSignal(true);
  const [selected, setSelected] = createSignal<TopMover | null>(null);
  const [history, setHistory] = createSignal<RankHistoryPoint[]>([]);
  const [historyLoading, setHistoryLoading] = createSignal(false);
  const [historyMessage, setHistoryMessage] = createSignal("");

  onMount(() => void loadProjects());

  // A newer load supersedes an older one still on its way.
  let generation = 0;
  async function load(projectId: number, lang: string) {
    const mine = ++generation;
    setAnalyticsLoading(true);
    setMoversLoading(true);
    const filtered: Record<string, unknown> = { projectId };
    if (lang) filtered.language = lang;
    await Promise.all([
      invoke<Analytics>("cmd_get_analytics", { projectId }).then(
        (a) => mine === generation && setLanguages(languageOptions(a)),
        () => {},
      ),
      invoke<Analytics>("cmd_get_analytics", filtered)
        .then(
          (a) => mine === generation && setAnalytics(a),
          (e) => {
            if (mine !== generation) return;
            setAnalytics(null);
            toast.error(`Failed to load analytics: ${errorText(e)}`);
          },
        )
        .finally(() => mine === generation && setAnalyticsLoading(false)),
      invoke<TopMover[]>("cmd_get_top_movers", { limit: 20, projectId })
        .then(
          (list) => {
            if (mine !== generation) return;
            setMovers(Array.isArray(list) ? list : []);
            setSelected(null);
            setHistory([]);
            setHistoryMessage("");
          },
          (e) => console.error("Failed to load top movers", e),
        )
        .finally(() => mine === generation && setMoversLoading(false)),
    ]);
  }

  createEffect(on([currentProjectId, language], ([projectId, lang]) => void load(projectId, lang)));

  let historyRequest = 0;
  async function selectMover(mover: TopMover) {
    const mine = ++historyRequest;
    setSelected(mover);
    setHistoryLoading(true);
    setHistoryMessage("");
    setHistory([]);
    try {
      // The mover compares results of one store; its history is that store's alone.
      const points = await invoke<RankHistoryPoint[]>("cmd_get_rank_history", {
        keyword: mover.keyword,
        language: mover.language,
        store: mover.store,
      }).then(
        (list) => (Array.isArray(list) ? list : []),
        () => [] as RankHistoryPoint[],
      );
      if (mine !== historyRequest) return;
      if (points.length === 0) setHistoryMessage(t("rankTracker.noHistory"));
      setHistory(points);
    } catch (e) {
      if (mine !== historyRequest) return;
      setHistoryMessage(errorText(e));
      setHistory([]);
    } finally {
      if (mine === historyRequest) setHistoryLoading(false);
    }
  }

  const split = createMemo(() => splitMovers(movers(), language()));

  const projectOptions = () => projects().map((p) => ({ value: p.id, label: p.name }));
  const languageSelectOptions = () => [
    { value: "", label: t("insights.allLanguages") },
    ...languages().map((code) => ({ value: code, label: languageName(code) })),
  ];

  const stats = () => {
    const a = analytics();
    if (!a) return [];
    return [
      { value: a.total_scans, label: t("analytics.totalScans"), color: "emerald" as const },
      { value: a.total_keywords, label: t("analytics.totalKeywords") },
      { value: a.avg_score.toFixed(1), label: t("analytics.avgScore"), color: "emerald" as const },
      { value: a.language_dist.length, label: t("analytics.languages"), color: "violet" as const },
    ];
  };

  return (
    <section class="animate-fade-in" data-page="InsightsPage">
      <PageHeader
        title={t("insights.title")}
        subtitle={t("insights.subtitle")}
        actions={
          <>
            <div class="w-48" data-insights-project>
              <Select
                size="sm"
                value={currentProjectId()}
                options={projectOptions()}
                onChange={(v) => {
                  const id = Number.parseInt(v, 10);
                  if (Number.isFinite(id)) setCurrentProjectId(id);
                }}
              />
            </div>
            <div class="w-40" data-insights-language>
              <Select size="sm" value={language()} options={languageSelectOptions()} onChange={setLanguage} />
            </div>
          </>
        }
      />
      <div class="space-y-5 px-8 py-6">
        <Tabs
          tabs={[
            { id: "overview", label: t("insights.overview") },
            { id: "rank-tracker", label: t("insights.rankTracker") },
          ]}
          active={tab()}
          onChange={(id) => setTab(id as Tab)}
        >
          <Show when={tab() === "overview" && !analyticsLoading() && analytics()}>
            <StatRow stats={stats()} class="text-xs" />
          </Show>
        </Tabs>

        <Show when={tab() === "overview"}>
          <Show when={!analyticsLoading()} fallback={<LoadingState message="Loading analytics..." />}>
            <Show
              when={analytics()}
              fallback={
                <EmptyState
                  title="No insights yet"
                  description="Run a keyword scan first to see trends and analytics."
                  actionLabel="Go to Research"
                  actionHref="/"
                />
              }
            >
              {(a) => <Overview analytics={a()} />}
            </Show>
          </Show>
        </Show>

        <Show when={tab() === "rank-tracker"}>
          <Show when={!moversLoading()} fallback={<LoadingState message={t("rankTracker.loadingMovers")} />}>
            <Show when={movers().length > 0}>
              <div class="grid gap-5 lg:grid-cols-2">
                <MoverColumn
                  title={t("rankTracker.improving")}
                  empty={t("rankTracker.noImproving")}
                  movers={split().improving}
                  selected={selected()}
                  onSelect={selectMover}
                  tone="up"
                />
                <MoverColumn
                  title={t("rankTracker.declining")}
                  empty={t("rankTracker.noDeclining")}
                  movers={split().declining}
                  selected={selected()}
                  onSelect={selectMover}
                  tone="down"
                />
              </div>
            </Show>
            <Show when={historyLoading()}>
              <LoadingState message={t("rankTracker.loadingHistory")} />
            </Show>
            <Show when={!historyLoading() && historyMessage()}>
              <div class="rounded-xl border border-edge bg-surface-card px-5 py-4 text-sm text-fg-hint" data-history-message>
                {historyMessage()}
              </div>
            </Show>
            <Show when={!historyLoading() && history().length > 0 && selected()}>
              {(mover) => <HistoryCard mover={mover()} points={history()} />}
            </Show>
          </Show>
        </Show>
      </div>
    </section>
  );
}

function Overview(props: { analytics: Analytics }) {
  const { t } = useI18n();
  const a = () => props.analytics;
  const kwScale = () => keywordScale(a().top_keywords);
  const langScale = () => languageScale(a().language_dist);
  const bands = () => bandWidths(a());
  const bandParts = () => [
    { count: a().score_high, width: bands().high, bar: "bg-emerald-500", label: `${t("analytics.high")} (70+)` },
    { count: a().score_medium, width: bands().medium, bar: "bg-amber-500", label: `${t("analytics.medium")} (40-69)` },
    { count: a().score_low, width: bands().low, bar: "bg-red-500", label: `${t("analytics.low")} (<40)` },
  ];
  return (
    <div class="grid gap-5 lg:grid-cols-5" data-insights-overview>
      <Card title={t("analytics.topKeywords")} class="lg:col-span-3 lg:row-span-2">
        <Show when={a().top_keywords.length > 0} fallback={<NoData />}>
          <ul class="space-y-2.5">
            <For each={a().top_keywords}>
              {(k) => (
                <li class="grid grid-cols-[minmax(0,11rem)_1fr_auto] items-center gap-3">
                  <span class="truncate text-sm text-fg-secondary" title={k.keyword}>
                    {k.keyword}
                  </span>
                  <div class="h-6 overflow-hidden rounded-md bg-surface-hover">
                    <div
                      class="flex h-full items-center justify-end rounded-md bg-gradient-to-r from-emerald-600 to-emerald-400 pr-2 font-mono text-[11px] font-semibold text-white tabular-nums"
                      style={{ width: `${keywordBarWidth(k.avg_score, kwScale())}%` }}
                    >
                      {Math.round(k.avg_score)}
                    </div>
                  </div>
                  <span class="w-10 text-right font-mono text-xs text-fg-hint tabular-nums">x{k.count}</span>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Card>

      <Card title={t("analytics.scoreDistribution")} class="lg:col-span-2">
        <Show when={a().total_keywords > 0} fallback={<NoData />}>
          <div class="flex h-7 w-full overflow-hidden rounded-md bg-surface-hover" data-score-bands>
            <For each={bandParts()}>
              {(part) => (
                <Show when={part.count > 0}>
                  <div
                    class={`flex h-full items-center justify-center font-mono text-[11px] font-semibold text-white tabular-nums ${part.bar}`}
                    style={{ width: `${part.width}%` }}
                  >
                    {part.count}
                  </div>
                </Show>
              )}
            </For>
          </div>
          <div class="mt-3 flex flex-wrap gap-x-4 gap-y-1 text-xs text-fg-hint">
            <For each={bandParts()}>
              {(part) => (
                <span class="flex items-center gap-1.5">
                  <span class={`h-2 w-2 rounded-full ${part.bar}`} />
                  {part.label}
                </span>
              )}
            </For>
          </div>
          <div class="mt-4 grid grid-cols-3 gap-3">
            <Figure value={a().score_high} label={t("analytics.highOpportunity")} class="text-accent" />
            <Figure value={a().score_medium} label={t("analytics.mediumOpportunity")} class="text-warn" />
            <Figure value={a().score_low} label={t("analytics.lowOpportunity")} class="text-danger" />
          </div>
        </Show>
      </Card>

      <Card title={t("analytics.languageDistribution")} class="lg:col-span-2">
        <Show when={a().language_dist.length > 0} fallback={<NoData />}>
          <ul class="space-y-2">
            <For each={a().language_dist}>
              {(d) => (
                <li class="grid grid-cols-[6.5rem_1fr_2.5rem] items-center gap-3">
                  <span class="truncate text-sm text-fg-secondary" title={d.language}>
                    {languageName(d.language)}
                  </span>
                  <div class="h-2 overflow-hidden rounded-full bg-surface-hover">
                    <div class="h-full rounded-full bg-violet-500" style={{ width: `${(d.count / langScale()) * 100}%` }} />
                  </div>
                  <span class="text-right font-mono text-xs text-fg-hint tabular-nums">{d.count}</span>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Card>
    </div>
  );
}

function Figure(props: { value: number; label: string; class: string }) {
  return (
    <div class="rounded-lg border border-edge-subtle bg-surface px-3 py-2.5 text-center">
      <div class={`font-mono text-lg font-semibold tabular-nums ${props.class}`}>{props.value}</div>
      <div class="mt-0.5 text-[11px] leading-tight text-fg-hint">{props.label}</div>
    </div>
  );
}

function MoverColumn(props: {
  title: string;
  empty: string;
  movers: TopMover[];
  selected: TopMover | null;
  onSelect: (m: TopMover) => void;
  tone: "up" | "down";
}) {
  const isSelected = (m: TopMover) => sameMover(props.selected, m);
  return (
    <Card
      title={props.title}
      aside={<span class={`font-mono text-xs ${props.tone === "up" ? "text-accent" : "text-danger"}`}>{props.movers.length}</span>}
    >
      <Show when={props.movers.length > 0} fallback={<p class="py-4 text-center text-sm text-fg-hint">{props.empty}</p>}>
        <div class="-mx-2 space-y-1" data-movers={props.tone}>
          <For each={props.movers}>
            {(m) => (
              <button
                type="button"
                title={m.keyword}
                onClick={() => props.onSelect(m)}
                class={`flex w-full items-center gap-3 rounded-lg px-2 py-2 text-left transition-colors ${
                  isSelected(m) ? "bg-accent-bg ring-1 ring-accent/40" : "hover:bg-surface-hover"
                }`}
              >
                <span class="min-w-0 flex-1">
                  <span class="block truncate text-sm font-medium text-fg">{m.keyword}</span>
                  <span class="block text-[11px] text-fg-hint" data-mover-where>
                    {languageName(m.language)} · {m.store}
                  </span>
                </span>
                <span class="font-mono text-xs text-fg-hint tabular-nums">
                  {m.prev_score} <span class="text-fg-faint">→</span> <span class="text-fg">{m.latest_score}</span>
                </span>
                <DeltaBadge delta={m.delta} />
              </button>
            )}
          </For>
        </div>
      </Show>
    </Card>
  );
}

function HistoryCard(props: { mover: TopMover; points: RankHistoryPoint[] }) {
  const { t } = useI18n();
  const gradientId = `trend-${createUniqueId()}`;
  const range = () => chartRange(props.points);
  const coords = () => chartPoints(props.points, range());
  const paths = () => chartPaths(coords());
  const changes = () => historyChanges(props.points);
  const count = () => props.points.length;
  return (
    <div class="rounded-xl border border-edge bg-surface-card p-5" data-history-card>
      <div class="mb-4 flex flex-wrap items-baseline justify-between gap-2">
        <h2 class="text-sm font-semibold text-fg">
          {t("rankTracker.scoreTrend")}
          <span class="ml-2 font-normal text-fg-hint">
            "{props.mover.keyword}" — {languageName(props.mover.language)} · {props.mover.store}
          </span>
        </h2>
        <span class="text-xs text-fg-hint">
          {format(t(count() === 1 ? "rankTracker.dataPoints" : "rankTracker.dataPointsPlural"), count())}
        </span>
      </div>
      <div class="grid gap-6 lg:grid-cols-[3fr_2fr]">
        <div>
          <svg viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} class="h-auto w-full overflow-visible" role="img" aria-label={t("rankTracker.scoreTrend")}>
            <defs>
              <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0%" stop-color="#10b981" stop-opacity="0.3" />
                <stop offset="100%" stop-color="#10b981" stop-opacity="0.02" />
              </linearGradient>
            </defs>
            <For each={CHART_GUIDES}>
              {(y) => <line x1="0" x2={CHART_WIDTH} y1={y} y2={y} stroke="currentColor" class="text-edge" stroke-dasharray="3 4" stroke-width="0.75" />}
            </For>
            <text x="2" y="9" class="fill-fg-faint font-mono" font-size="8">
              {range().high}
            </text>
            <text x="2" y={CHART_HEIGHT - 2} class="fill-fg-faint font-mono" font-size="8">
              {range().low}
            </text>
            <path d={paths().area} fill={`url(#${gradientId})`} />
            <path d={paths().line} fill="none" stroke="#10b981" stroke-width="2" stroke-linejoin="round" stroke-linecap="round" />
            <For each={coords()}>
              {(c, i) => (
                <>
                  <circle cx={c.x} cy={c.y} r="5" fill="#10b981" stroke="var(--c-surface-card)" stroke-width="2" />
                  <text x={c.x} y={c.y - 9} text-anchor="middle" class="fill-fg-secondary font-mono" font-size="9" font-weight="600">
                    {props.points[i()].position}
                  </text>
                </>
              )}
            </For>
          </svg>
          <div class="mt-1 flex justify-between font-mono text-[11px] text-fg-hint">
            <span>{props.points[0].scanned_at.slice(0, 10)}</span>
            <span>{props.points[props.points.length - 1].scanned_at.slice(0, 10)}</span>
          </div>
        </div>
        <div class="max-h-72 overflow-auto rounded-lg border border-edge-subtle">
          <table class="w-full border-collapse">
            <thead>
              <tr class={TABLE_CLASSES.headerRow}>
                <th class={TABLE_CLASSES.th}>{t("rankTracker.date")}</th>
                <th class={`${TABLE_CLASSES.th} text-right`}>{t("rankTracker.score")}</th>
                <th class={`${TABLE_CLASSES.th} text-right`}>{t("rankTracker.change")}</th>
              </tr>
            </thead>
            <tbody>
              <For each={props.points}>
                {(point, i) => {
                  const change = () => changes()[i()];
                  return (
                    <tr class="border-b border-edge-subtle last:border-0">
                      <td class="px-4 py-2 font-mono text-xs text-fg-secondary">{point.scanned_at.slice(0, 16)}</td>
                      <td class="px-4 py-2 text-right font-mono text-xs font-semibold text-fg tabular-nums">{point.position}</td>
                      <td
                        class={`px-4 py-2 text-right font-mono text-xs tabular-nums ${
                          (change() ?? 0) > 0 ? "text-accent" : (change() ?? 0) < 0 ? "text-danger" : "text-fg-hint"
                        }`}
                      >
                        {change() === null ? "" : signed(change() as number)}
                      </td>
                    </tr>
                  );
                }}
              </For>
            </tbody>
          </table>
        </div>
      </div>
    </div>
  );
}
