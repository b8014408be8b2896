import { For, Show, type JSX } from "solid-js";
import { ChevronLeftIcon, SearchIcon } from "./icons";
import { TIER_LABEL, pageNumbers, progressPercent, scoreTier, type ScoreTier } from "./widgetLogic";

export function SearchInput(props: {
  value: string;
  onInput: (value: string) => void;
  placeholder?: string;
  size?: "sm" | "md";
  class?: string;
}) {
  const small = () => props.size === "sm";
  return (
    <div class={`relative ${props.class ?? ""}`}>
      <SearchIcon
        size={small() ? 14 : 16}
        class="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-fg-faint"
      />
      <input
        type="text"
        value={props.value}
        placeholder={props.placeholder ?? "Search..."}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        class={`w-full rounded-lg border border-edge-input bg-surface-input text-fg placeholder:text-fg-faint outline-none transition-colors hover:border-edge-hover focus:border-accent focus:ring-2 focus:ring-accent/20 ${
          small() ? "h-8 pl-8 pr-2.5 text-xs" : "h-9 pl-9 pr-3 text-sm"
        }`}
      />
    </div>
  );
}

export function Pagination(props: {
  currentPage: number;
  totalPages: number;
  onPageChange: (page: number) => void;
  pageNumbers?: (number | "gap")[];
}) {
  const pages = () => props.pageNumbers ?? pageNumbers(props.totalPages, props.currentPage);
  const arrow = "flex h-7 w-7 items-center justify-center rounded-md text-fg-hint hover:bg-surface-hover hover:text-fg disabled:pointer-events-none disabled:opacity-30";
  return (
    <Show when={props.totalPages > 1}>
      <nav class="flex items-center gap-1" aria-label="Pagination">
        <button
          type="button"
          class={arrow}
          aria-label="Previous page"
          disabled={props.currentPage <= 1}
          onClick={() => props.onPageChange(Math.max(1, props.currentPage - 1))}
        >
          <ChevronLeftIcon size={14} />
        </button>
        <For each={pages()}>
          {(p) => (
            <Show when={p !== "gap"} fallback={<span class="px-1 text-xs text-fg-faint">...</span>}>
              <button
                type="button"
                aria-current={p === props.currentPage ? "page" : undefined}
                onClick={() => props.onPageChange(p as number)}
                class={`h-7 min-w-7 rounded-md px-1.5 font-mono text-xs ${
                  p === props.currentPage ? "bg-accent-bg font-semibold text-accent" : "text-fg-muted hover:bg-surface-hover"
                }`}
              >
                {p}
              </button>
            </Show>
          )}
        </For>
        <button
          type="button"
          class={arrow}
          aria-label="Next page"
          disabled={props.currentPage >= props.totalPages}
          onClick={() => props.onPageChange(Math.min(props.totalPages, props.currentPage + 1))}
        >
          <ChevronLeftIcon size={14} class="rotate-180" />
        </button>
      </nav>
    </Show>
  );
}

const TIER_STYLE: Record<ScoreTier, { badge: string; dot: string }> = {
  high: { badge: "bg-accent-bg text-accent border-accent/30", dot: "bg-emerald-500" },
  medium: { badge: "bg-warn-bg text-warn border-warn/30", dot: "bg-amber-500" },
  low: { badge: "bg-danger-bg text-danger border-danger/30", dot: "bg-red-500" },
};

export function ScoreBadge(props: { score: number; size?: "sm"; showLabel?: boolean; class?: string }) {
  const tier = () => scoreTier(props.score);
  return (
    <span
      data-tier={tier()}
      class={`inline-flex items-center gap-1.5 rounded-md border font-mono font-semibold tabular-nums ${TIER_STYLE[tier()].badge} ${
        props.size === "sm" ? "px-1.5 py-0.5 text-[11px]" : "px-2 py-1 text-xs"
      } ${props.class ?? ""}`}
    >
      <span class={`h-1.5 w-1.5 rounded-full ${TIER_STYLE[tier()].dot}`} />
      {Math.round(props.score)}
      <Show when={props.showLabel}>
        <span class="text-[10px] tracking-wide opacity-80">{TIER_LABEL[tier()]}</span>
      </Show>
    </span>
  );
}

export function DeltaBadge(props: { delta: number; class?: string }) {
  const style = () =>
    props.delta > 0 ? "bg-accent-bg text-accent" : props.delta < 0 ? "bg-danger-bg text-danger" : "bg-surface-hover text-fg-muted";
  return (
    <span class={`inline-flex rounded-md px-1.5 py-0.5 font-mono text-xs font-semibold tabular-nums ${style()} ${props.class ?? ""}`}>
      {props.delta > 0 ? `+${props.delta}` : String(props.delta)}
    </span>
  );
}

const STAT_COLOR = {
  emerald: "text-accent",
  red: "text-danger",
  amber: "text-warn",
  violet: "text-violet",
  cyan: "text-info",
  neutral: "text-fg",
} as const;

export function StatRow(props: {
  stats: { value: JSX.Element; label: string; color?: keyof typeof STAT_COLOR }[];
  class?: string;
}) {
  return (
    <div class={`flex flex-wrap items-center gap-x-3 gap-y-1 text-sm ${props.class ?? ""}`}>
      <For each={props.stats}>
        {(s, i) => (
          <>
            <Show when={i() > 0}>
              <span class="text-edge-strong">|</span>
            </Show>
            <span>
              <span class={`font-semibold tabular-nums ${STAT_COLOR[s.color ?? "neutral"]}`}>{s.value}</span>{" "}
              <span class="text-fg-hint">{s.label}</span>
            </span>
          </>
        )}
      </For>
    </div>
  );
}

const BAR = {
  emerald: { gradient: "from-emerald-500 to-emerald-400", solid: "bg-emerald-500" },
  violet: { gradient: "from-violet-500 to-violet-400", solid: "bg-violet-500" },
  amber: { gradient: "from-amber-500 to-amber-400", solid: "bg-amber-500" },
  red: { gradient: "from-red-500 to-red-400", solid: "bg-red-500" },
  cyan: { gradient: "from-cyan-500 to-cyan-400", solid: "bg-cyan-500" },
} as const;

export function ProgressBar(props: {
  value: number;
  max?: number;
  height?: string;
  color?: keyof typeof BAR;
  gradient?: boolean;
  class?: string;
}) {
  const bar = () => BAR[props.color ?? "emerald"];
  return (
    <div
      role="progressbar"
      aria-valuenow={props.value}
      aria-valuemax={props.max ?? 100}
      class={`w-full overflow-hidden rounded-full bg-surface-hover ${props.class ?? ""}`}
      style={{ height: props.height ?? "1rem" }}
    >
      <div
        class={`h-full rounded-full transition-[width] duration-300 ${
          props.gradient ?? true ? `bg-gradient-to-r ${bar().gradient}` : bar().solid
        }`}
        style={{ width: `${progressPercent(props.value, props.max)}%` }}
      />
    </div>
  );
}
