// The running scan as it happens: status, progress, the five steps, four figures, the latest
// keywords and the progress log.
import { useNavigate } from "@solidjs/router";
import { For, Show, createEffect, createMemo, createSignal, on } from "solid-js";
import { Button, Spinner, TABLE_CLASSES, TableCard } from "../../components";
import { CheckIcon, CloseIcon } from "../../components/icons";
import { format, useI18n } from "../../i18n";
import { invoke } from "../../shell";
import { appendScanLog, isAiConnectionFailure, requestScanStop, scanSession, stoppedText } from "../../stores/scanSession";
import {
  LIVE_WINDOW,
  STEP_SEGMENTS,
  groupKeywordResults,
  liveStats,
  liveWindow,
  logIndex,
  logLineTone,
  segmentState,
  stepSegment,
  type StoredKeywordResult,
} from "./logic";
import { COLUMN_TIPS, Figure, HeaderTip, ScorePill, StoreSearchButtons } from "./parts";

const TONE = { accent: "text-accent", danger: "text-danger", warn: "text-warn", plain: "text-fg-muted" } as const;

export function LiveView(props: { onViewResults: () => void }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [logsShown, setLogsShown] = createSignal(false);
  const results = () => scanSession.results() as unknown as StoredKeywordResult[];
  const groups = createMemo(() => groupKeywordResults(results()));
  const stats = createMemo(() => liveStats(groups()));
  const windowed = createMemo(() => liveWindow(groups(), LIVE_WINDOW));
  const status = () => scanSession.status();
  const running = () => status() === "running";
  const current = () => stepSegment(scanSession.step());
  let tableBox: HTMLDivElement | undefined;
  let logBox: HTMLDivElement | undefined;

  createEffect(
    on(groups, () => {
      if (tableBox) tableBox.scrollTop = tableBox.scrollHeight;
    }),
  );
  createEffect(
    on(
      () => [scanSession.logLines().length, logsShown()],
      () => {
        if (logBox) logBox.scrollTop = logBox.scrollHeight;
      },
    ),
  );

  const stopped = () => status() === "stopped";
  const keptResults = () => (scanSession.stopOutcome()?.kept ?? 0) > 0;
  const openConnectionSettings = () => {
    navigate("/settings");
    // The settings page mounts on navigation; its connection card is then in the document.
    queueMicrotask(() => document.getElementById("connection")?.scrollIntoView({ block: "start" }));
  };

  const stop = () => {
    requestScanStop();
    return invoke("cmd_stop_scan").then(
      () => appendScanLog("Stopping scan..."),
      (e) => console.error("cmd_stop_scan failed", e),
    );
  };

  const barColor = () =>
    status() === "done" ? "bg-emerald-500" : status() === "error" ? "bg-red-500" : stopped() ? "bg-amber-300" : "bg-amber-500";

  return (
    <div class="mx-auto flex max-w-6xl flex-col gap-5 px-8 py-6 animate-fade-in" data-live-view data-status={status()}>
      <div class="rounded-2xl border border-edge bg-surface-card p-5 shadow-sm">
        <div class="flex flex-wrap items-center justify-between gap-4">
          <div class="flex min-w-0 items-center gap-3">
            <Show when={status() === "done"}>
              <span class="flex h-8 w-8 items-center justify-center rounded-full bg-accent-bg text-accent">
                <CheckIcon size={16} />
              </span>
            </Show>
            <Show when={status() === "error"}>
              <span class="flex h-8 w-8 items-center justify-center rounded-full bg-danger-bg text-danger">
                <CloseIcon size={16} />
              </span>
            </Show>
            <Show when={stopped()}>
              <span class="flex h-8 w-8 items-center justify-center rounded-full bg-warn-bg text-warn">
                <span class="h-2.5 w-2.5 rounded-sm bg-current" />
              </span>
            </Show>
            <Show when={running()}>
              <span class="relative flex h-8 w-8 items-center justify-center">
                <span class="absolute h-3 w-3 animate-ping rounded-full bg-amber-400 opacity-60" />
                <span class="h-3 w-3 rounded-full bg-amber-500" />
              </span>
            </Show>
            <div class="min-w-0">
              <h2 class="text-lg font-semibold text-fg" data-live-title>
                {status() === "done"
                  ? t("scan.scanComplete")
                  : status() === "error"
                    ? t("scan.scanFailed")
                    : stopped()
                      ? "Scan Stopped"
                      : t("scan.scanning")}
              </h2>
              <p class="truncate text-sm text-fg-hint" title={scanSession.appIdea()}>
                {scanSession.appIdea()}
              </p>
            </div>
            <Show when={running()}>
              <span class="ml-2 font-mono text-sm font-semibold tabular-nums text-warn">{Math.round(scanSession.progress() * 100)}%</span>
            </Show>
            <Show when={status() === "done"}>
              <span class="ml-2 font-mono text-sm text-fg-muted">
                {groups().length} {t("scan.results")}
              </span>
            </Show>
          </div>
          <div class="flex items-center gap-2">
            <Show when={running()}>
              <Button variant="danger" size="sm" onClick={() => void stop()}>
                {t("scan.stopScan")}
              </Button>
            </Show>
            <Show when={status() === "done" || (stopped() && keptResults())}>
              <Button size="sm" onClick={() => props.onViewResults()}>
                {t("history.viewResults")}
              </Button>
            </Show>
            <Button variant="secondary" size="sm" onClick={() => setLogsShown(!logsShown())}>
              {logsShown() ? t("scan.hideLogs") : t("scan.showLogs")}
            </Button>
          </div>
        </div>

        <div class="mt-4 h-1 w-full overflow-hidden rounded-full bg-surface-hover">
          <div class={`h-full rounded-full transition-[width] duration-500 ${barColor()}`} style={{ width: `${Math.min(100, Math.max(0, scanSession.progress() * 100))}%` }} />
        </div>

        <Show when={stopped() && scanSession.stopOutcome() !== null}>
          <p class="mt-4 rounded-lg border border-warn/30 bg-warn-bg px-4 py-2.5 text-sm text-warn" data-scan-stopped>
            {stoppedText(scanSession.stopOutcome() ?? { kept: 0, scanId: 0 })}
          </p>
        </Show>
        <Show when={status() === "error" && scanSession.failure() !== ""}>
          <div class="mt-4 flex flex-wrap items-start justify-between gap-3 rounded-lg border border-danger/30 bg-danger-bg px-4 py-2.5 text-sm text-danger" data-scan-failure>
            <p class="min-w-0 break-words">{scanSession.failure()}</p>
            <Show when={isAiConnectionFailure(scanSession.failure())}>
              <span data-connection-settings>
                <Button size="sm" variant="secondary" onClick={openConnectionSettings}>
                  Settings → Connection
                </Button>
              </span>
            </Show>
          </div>
        </Show>

        <Show when={running() || status() === "done" || stopped()}>
          <ol class="mt-4 grid grid-cols-5 gap-2" data-steps>
            <For each={STEP_SEGMENTS}>
              {(key, i) => {
                const state = () => segmentState(i(), current(), status());
                return (
                  <li class="flex flex-col gap-1.5" data-step-state={state()}>
                    <span
                      class={`h-1.5 rounded-full ${
                        state() === "complete" ? "bg-emerald-500" : state() === "active" ? "animate-pulse bg-amber-500" : "bg-surface-active"
                      }`}
                    />
                    <span class={`text-[11px] ${state() === "active" ? "font-bold text-warn" : state() === "complete" ? "text-fg-muted" : "text-fg-faint"}`}>
                      {t(`scan.${key}`)}
                    </span>
                  </li>
                );
              }}
            </For>
          </ol>
        </Show>
      </div>

      <div class="grid grid-cols-2 gap-3 md:grid-cols-4">
        <Stat label={t("scan.liveKeywords")} value={stats().keywords} />
        <Stat label={t("scan.liveGolden")} value={stats().golden} tone="text-accent" />
        <Stat label={t("scan.liveAvgScore")} value={stats().avgScore} tone="text-warn" />
        <Stat label={t("scan.liveLanguages")} value={stats().languages} tone="text-info" />
      </div>

      <Show when={logsShown()}>
        <div ref={logBox} class="h-56 overflow-y-auto rounded-xl border border-edge bg-surface-card p-3 font-mono text-xs leading-relaxed" data-log-panel>
          <For each={scanSession.logLines()}>
            {(line, i) => (
              <div class={TONE[logLineTone(line)]}>
                <span class="mr-2 select-none text-fg-faint">{logIndex(i())}</span>
                {line}
              </div>
            )}
          </For>
          <Show when={running()}>
            <div class="animate-pulse text-fg-faint">{t("scan.waitingForEvent")}</div>
          </Show>
        </div>
      </Show>

      <Show
        when={groups().length > 0}
        fallback={
          <div class="flex flex-col items-center justify-center gap-3 rounded-xl border border-dashed border-edge bg-surface-card py-16 text-sm text-fg-hint">
            <Show when={running()} fallback={<span>{t("scan.noResultsYet")}</span>}>
              <Spinner size={22} class="text-warn" />
              <span>{t("scan.discoveringKeywords")}</span>
            </Show>
          </div>
        }
      >
        <TableCard>
          <div ref={tableBox} class="max-h-[520px] overflow-auto">
            <table class="w-full border-collapse" data-live-table>
              <thead class="sticky top-0 z-10 bg-surface-card">
                <tr class={TABLE_CLASSES.headerRow}>
                  <th class={`${TABLE_CLASSES.th} w-12`}>#</th>
                  <th class={TABLE_CLASSES.th}>Keyword</th>
                  <th class={TABLE_CLASSES.th}>Lang</th>
                  <th class={TABLE_CLASSES.th}>GP</th>
                  <th class={TABLE_CLASSES.th}>AS</th>
                  <th class={TABLE_CLASSES.th}>
                    <HeaderTip label="Best" tip={COLUMN_TIPS.best} />
                  </th>
                  <th class={TABLE_CLASSES.th}>
                    <HeaderTip label="Vol" tip={COLUMN_TIPS.vol} />
                  </th>
                  <th class={TABLE_CLASSES.th}>
                    <HeaderTip label="Diff" tip={COLUMN_TIPS.diff} />
                  </th>
                </tr>
              </thead>
              <tbody>
                <Show when={windowed().hidden > 0}>
                  <tr>
                    <td colspan={8} class="bg-surface-hover/60 px-4 py-2 text-center text-xs text-fg-hint" data-live-note>
                      {format(t("scan.showingLatest"), LIVE_WINDOW, groups().length)}
                    </td>
                  </tr>
                </Show>
                <For each={windowed().rows}>
                  {(g, i) => {
                    const fresh = () => running() && g.order >= scanSession.results().length - 2;
                    return (
                      <tr class={`group ${TABLE_CLASSES.tr} ${fresh() ? "animate-fade-in bg-emerald-500/5" : ""}`} data-live-row>
                        <td class={`${TABLE_CLASSES.td} font-mono text-xs text-fg-faint`}>{windowed().hidden + i() + 1}</td>
                        <td class={TABLE_CLASSES.td}>
                          <div class="flex items-center gap-2">
                            <span class="font-medium text-fg">{g.translated_keyword}</span>
                            <StoreSearchButtons keyword={g.translated_keyword} language={g.language} />
                          </div>
                          <Show when={g.language !== "en" && g.english_keyword !== g.translated_keyword}>
                            <div class="text-xs text-fg-faint">{g.english_keyword}</div>
                          </Show>
                        </td>
                        <td class={`${TABLE_CLASSES.td} font-mono text-xs uppercase`}>{g.language}</td>
                        <td class={TABLE_CLASSES.td}>
                          <StoreCell score={g.gp_score} waiting={running()} />
                        </td>
                        <td class={TABLE_CLASSES.td}>
                          <StoreCell score={g.as_score} waiting={running()} />
                        </td>
                        <td class={TABLE_CLASSES.td}>
                          <ScorePill score={g.best_score} />
                        </td>
                        <td class={TABLE_CLASSES.td}>
                          <Figure value={g.volume_score} tone="vol" />
                        </td>
                        <td class={TABLE_CLASSES.td}>
                          <Figure value={g.difficulty_score} tone="diff" />
                        </td>
                      </tr>
                    );
                  }}
                </For>
              </tbody>
            </table>
          </div>
        </TableCard>
      </Show>
    </div>
  );
}

function StoreCell(props: { score?: number; waiting: boolean }) {
  return (
    <Show when={props.score !== undefined} fallback={<Show when={props.waiting}>{<Spinner size={12} class="text-fg-faint" />}</Show>}>
      <ScorePill score={props.score ?? 0} />
    </Show>
  );
}

function Stat(props: { label: string; value: number; tone?: string }) {
  return (
    <div class="rounded-xl border border-edge bg-surface-card px-4 py-3">
      <div class={`font-mono text-2xl font-semibold tabular-nums ${props.tone ?? "text-fg"}`}>{props.value}</div>
      <div class="mt-0.5 text-xs text-fg-hint">{props.label}</div>
    </div>
  );
}
