// The score history of one keyword in one language, across the scans that recorded it: one
// line per store, since a scan's two store results are two figures of one moment.
import { For, Show } from "solid-js";
import { Portal } from "solid-js/web";
import toast from "solid-toast";
import { CloseOnEscape, languageName } from "../../components";
import { CloseIcon } from "../../components/icons";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { TREND_CHART, TREND_STORE_COLOUR, hasTrend, signed, trendLines, trendRows, type TrendPoint } from "./logic";

export interface TrendData {
  keyword: string;
  language: string;
  points: TrendPoint[];
}

/** The trend of a keyword, or null after telling the user why there is none. */
export async function loadTrend(keyword: string, language: string): Promise<TrendData | null> {
  try {
    const points = await invoke<TrendPoint[]>("cmd_get_keyword_trend", { keyword, language });
    if (!Array.isArray(points) || !hasTrend(points)) {
      toast.error("Not enough historical data for this keyword.");
      return null;
    }
    return { keyword, language, points };
  } catch (e) {
    toast.error(`Failed to load trend: ${errorText(e)}`);
    return null;
  }
}

export function TrendDialog(props: { data: TrendData | null; onClose: () => void }) {
  const { t } = useI18n();
  return (
    <Show when={props.data}>
      {(data) => {
        const lines = () => trendLines(data().points);
        const colour = (store: string) => TREND_STORE_COLOUR[store] ?? TREND_STORE_COLOUR["App Store"];
        const rows = () => trendRows(data().points);
        return (
          <>
            <CloseOnEscape onEscape={() => props.onClose()} />
            <Portal>
              <div
                class="fixed inset-0 z-[90] flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm animate-fade-in"
                onClick={(e) => {
                  if (e.target === e.currentTarget) props.onClose();
                }}
              >
                <div role="dialog" aria-modal="true" aria-label={t("scan.scoreTrend")} class="w-full max-w-lg rounded-2xl border border-edge bg-surface-card p-6 shadow-2xl" data-trend-dialog>
                  <div class="mb-4 flex items-start justify-between gap-4">
                    <div>
                      <h2 class="text-base font-semibold text-fg">{t("scan.scoreTrend")}</h2>
                      <p class="mt-0.5 text-sm text-fg-hint">
                        "{data().keyword}" in {languageName(data().language)}
                      </p>
                    </div>
                    <button type="button" aria-label="Close" class="rounded-md p-1 text-fg-hint hover:bg-surface-hover hover:text-fg" onClick={() => props.onClose()}>
                      <CloseIcon size={18} />
                    </button>
                  </div>
                  <svg viewBox={`0 0 ${TREND_CHART.width} ${TREND_CHART.height}`} width="100%" class="rounded-lg bg-surface-hover/40">
                    <For each={TREND_CHART.guides}>{(y) => <line x1="0" x2={TREND_CHART.width} y1={y} y2={y} stroke="currentColor" class="text-edge" stroke-dasharray="4 4" />}</For>
                    <For each={lines()}>
                      {(line) => (
                        <g data-trend-line={line.store}>
                          <polyline
                            fill="none"
                            stroke={colour(line.store)}
                            stroke-width="2.5"
                            stroke-linejoin="round"
                            stroke-linecap="round"
                            points={line.coords.map((c) => `${c.x},${c.y}`).join(" ")}
                          />
                          <For each={line.coords}>{(c) => <circle cx={c.x} cy={c.y} r="4" fill={colour(line.store)} stroke="white" stroke-width="1.5" />}</For>
                        </g>
                      )}
                    </For>
                  </svg>
                  <div class="mt-2 flex gap-4 text-[11px] text-fg-hint" data-trend-legend>
                    <For each={lines()}>
                      {(line) => (
                        <span class="flex items-center gap-1.5">
                          <span class="inline-block h-2 w-2 rounded-full" style={{ background: colour(line.store) }} />
                          {line.store}
                        </span>
                      )}
                    </For>
                  </div>
                  <div class="mt-1 flex justify-between font-mono text-[11px] text-fg-faint">
                    <span>{rows()[0]?.date}</span>
                    <span>{rows()[rows().length - 1]?.date}</span>
                  </div>
                  <div class="mt-4 max-h-48 overflow-y-auto rounded-lg border border-edge">
                    <table class="w-full text-sm">
                      <thead class="bg-surface-hover text-left font-mono text-[11px] uppercase tracking-wider text-fg-hint">
                        <tr>
                          <th class="px-3 py-1.5">Date</th>
                          <th class="px-3 py-1.5">Store</th>
                          <th class="px-3 py-1.5">Score</th>
                          <th class="px-3 py-1.5">Change</th>
                        </tr>
                      </thead>
                      <tbody data-trend-rows>
                        <For each={rows()}>
                          {(r) => (
                            <tr class="border-t border-edge-subtle">
                              <td class="px-3 py-1.5 font-mono text-xs text-fg-muted">{r.date}</td>
                              <td class="px-3 py-1.5 text-xs text-fg-muted">{r.store}</td>
                              <td class="px-3 py-1.5 font-mono text-xs text-fg">{r.score}</td>
                              <td
                                class={`px-3 py-1.5 font-mono text-xs ${
                                  r.change === null ? "" : r.change > 0 ? "text-accent" : r.change < 0 ? "text-danger" : "text-fg-faint"
                                }`}
                              >
                                {r.change === null ? "" : signed(r.change)}
                              </td>
                            </tr>
                          )}
                        </For>
                      </tbody>
                    </table>
                  </div>
                </div>
              </div>
            </Portal>
          </>
        );
      }}
    </Show>
  );
}
