// "/scan/:scanId": the running scan live, then (or for a stored scan straight away) its report.
import { A, useParams } from "@solidjs/router";
import { Show, createEffect, createSignal, onMount } from "solid-js";
import { LoadingState } from "../components";
import { WarningIcon } from "../components/icons";
import { useI18n } from "../i18n";
import { errorText, invoke } from "../shell";
import { openedScanResults, scanSession, setOpenedScanResults, type KeywordResult } from "../stores/scanSession";
import { LiveView } from "./scan/LiveView";
import { favoriteKey, seedKeywordsOf, topMoverTrend, type ScanMeta, type CompetitorApp, type StoredKeywordResult, type TopMover, type TrendMark } from "./scan/logic";
import { ReportView } from "./scan/ReportView";

/** Resolves once the next frame has been drawn. */
function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") return void setTimeout(resolve, 0);
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

export default function ScanPage() {
  const { t } = useI18n();
  const params = useParams();
  const routeId = /^\d+$/.test(params.scanId ?? "") ? Number(params.scanId) : null;
  const [view, setView] = createSignal<"live" | "results">("live");
  const [loading, setLoading] = createSignal(false);
  const [error, setError] = createSignal("");
  const [trend, setTrend] = createSignal<Map<string, TrendMark>>(new Map());
  // Whether the marks have been asked for and settled (a report without marks is then final).
  const [trendSettled, setTrendSettled] = createSignal(false);
  const [competitors, setCompetitors] = createSignal<CompetitorApp[]>([]);
  const [favoriteKeys, setFavoriteKeys] = createSignal<Set<string>>(new Set());

  const pageScanId = () => routeId ?? scanSession.scanId();
  // Another scan than this page's is running: the page keeps to its own.
  const otherScan = () => routeId !== null && scanSession.scanId() !== null && routeId !== scanSession.scanId();

  const loadTrend = async () => {
    try {
      const movers = await invoke<TopMover[]>("cmd_get_top_movers", { limit: 200 });
      setTrend(topMoverTrend(Array.isArray(movers) ? movers : [], pageScanId()));
    } catch {
      // No marks then.
    }
    setTrendSettled(true);
  };
  const loadCompetitors = async (scanId: number | null) => {
    if (scanId === null) return;
    try {
      const list = await invoke<CompetitorApp[]>("cmd_get_competitor_apps", { scanId });
      setCompetitors(Array.isArray(list) ? list : []);
    } catch {
      // The tab stays empty.
    }
  };
  const showSession = () => {
    setOpenedScanResults(scanSession.results());
    if (scanSession.results().length > 0) void loadTrend();
    void loadCompetitors(pageScanId());
    setView("results");
  };

  const loadStored = async (id: number) => {
    scanSession.setReviewInsights([]);
    setView("results");
    setLoading(true);
    try {
      const results = await invoke<KeywordResult[]>("cmd_get_detailed_scan", { scanId: id });
      setOpenedScanResults(Array.isArray(results) ? results : []);
    } catch (e) {
      setError(`Failed to load scan #${id}: ${errorText(e)}`);
      setLoading(false);
      return;
    }
    setLoading(false);
    // The report is drawn before the side loads go out: the shell answers commands on the
    // window's own thread, and a long one there would hold back the report's first frame.
    await afterPaint();
    if (openedScanResults().length > 0) void loadTrend();
    void loadCompetitors(id);
    invoke<unknown[]>("cmd_get_review_insights", { scanId: id }).then(
      (list) => scanSession.setReviewInsights(Array.isArray(list) ? (list as Record<string, unknown>[]) : []),
      () => {},
    );
    invoke<ScanMeta>("cmd_get_scan_meta", { scanId: id }).then(
      (meta) => {
        scanSession.setAppIdea(typeof meta?.appIdea === "string" ? meta.appIdea : "");
        scanSession.setSeedKeywords(seedKeywordsOf(meta));
      },
      () => {},
    );
  };

  onMount(() => {
    // The small favourites list goes first, ahead of a long result list.
    invoke<{ language: string; keyword: string }[]>("cmd_get_favorites").then(
      (list) => setFavoriteKeys(new Set((Array.isArray(list) ? list : []).map((f) => favoriteKey(f.language, f.keyword)))),
      () => {},
    );
    const status = scanSession.status();
    if (status === "running" && !otherScan()) {
      setView("live");
    } else if (routeId !== null) {
      if (status === "done" && scanSession.results().length > 0 && scanSession.scanId() === routeId) showSession();
      else void loadStored(routeId);
    } else if (status === "done" && scanSession.results().length > 0) {
      showSession();
    } else {
      setView("live");
    }
  });

  // The live view hands over to the report once the scan is done.
  createEffect(() => {
    if (view() === "live" && scanSession.status() === "done" && scanSession.results().length > 0 && !otherScan()) showSession();
  });

  return (
    <section class="animate-fade-in" data-page="ScanPage" data-view={view()} data-trend-settled={trendSettled() ? "true" : undefined}>
      <Show when={view() === "live"}>
        <LiveView onViewResults={() => showSession()} />
      </Show>
      <Show when={view() === "results"}>
        <Show when={!loading()} fallback={<LoadingState message={t("common.loading")} />}>
          <Show
            when={error() === ""}
            fallback={
              <div class="mx-auto max-w-2xl px-8 py-16">
                <div class="flex items-start gap-3 rounded-xl border border-danger/30 bg-danger-bg px-5 py-4 text-sm text-danger" data-load-error>
                  <WarningIcon size={18} class="mt-0.5 shrink-0" />
                  <div>
                    <p>{error()}</p>
                    <A href="/history" class="mt-2 inline-block font-medium underline">
                      {t("common.backToHistory")}
                    </A>
                  </div>
                </div>
              </div>
            }
          >
            <Show
              when={openedScanResults().length > 0}
              fallback={
                <div class="flex flex-col items-center gap-3 py-24 text-sm text-fg-hint" data-no-results>
                  <p>{t("scan.noResultsToDisplay")}</p>
                  <A href="/" class="font-medium text-accent hover:underline">
                    {t("scan.startNewScan")}
                  </A>
                </div>
              }
            >
              <ReportView
                results={openedScanResults() as unknown as StoredKeywordResult[]}
                routeId={routeId}
                scanId={pageScanId()}
                trend={trend()}
                competitors={competitors()}
                favoriteKeys={favoriteKeys()}
                onFavorited={(key) => setFavoriteKeys((s) => new Set(s).add(key))}
              />
            </Show>
          </Show>
        </Show>
      </Show>
    </section>
  );
}
