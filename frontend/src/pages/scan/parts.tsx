// Small pieces the live table and the report share.
import { Show } from "solid-js";
import toast from "solid-toast";
import { appStoreSearchUrl, playSearchUrl } from "../../components";
import { errorText, openUrl } from "../../shell";
import { TIER_TEXT, difficultyTone, opportunityTier, type OpportunityTier } from "./logic";

export const TIER_STYLE: Record<OpportunityTier, { pill: string; text: string; dot: string; bar: string }> = {
  golden: { pill: "bg-accent-bg text-accent border-accent/25", text: "text-accent", dot: "bg-emerald-500", bar: "bg-emerald-500" },
  medium: { pill: "bg-warn-bg text-warn border-warn/25", text: "text-warn", dot: "bg-amber-500", bar: "bg-amber-500" },
  high: { pill: "bg-danger-bg text-danger border-danger/25", text: "text-danger", dot: "bg-red-500", bar: "bg-red-500" },
};

export const COLUMN_TIPS = {
  best: "Opportunity Score (0–100). Based on keyword gap analysis: how well existing apps cover this keyword. Higher = bigger gap to exploit.",
  vol: "Search Volume (0–100). Estimated from autocomplete suggest APIs: how early and high the keyword appears in suggestions. Higher = more people searching.",
  diff: "Competition Difficulty (0–100). Based on competitor strength: rating counts, title matches, publisher concentration. Higher = harder to rank.",
} as const;

/** Outside addresses go only through the shell's opener, which accepts web and mail links. */
export function openOutside(url: string): void {
  openUrl(url).catch((e) => toast.error(`Failed to open link: ${errorText(e)}`));
}

export function ScorePill(props: { score: number; class?: string }) {
  const tier = () => opportunityTier(props.score);
  return (
    <span
      data-tier={tier()}
      title={TIER_TEXT[tier()]}
      class={`inline-flex items-center gap-1.5 rounded-md border px-1.5 py-0.5 font-mono text-xs font-semibold tabular-nums ${TIER_STYLE[tier()].pill} ${props.class ?? ""}`}
    >
      <span class={`h-1.5 w-1.5 rounded-full ${TIER_STYLE[tier()].dot}`} />
      {Math.round(props.score)}
    </span>
  );
}

export function StoreSearchButtons(props: { keyword: string; language: string }) {
  const btn = "rounded px-1 py-px font-mono text-[9px] font-bold leading-tight transition-colors";
  return (
    <span class="inline-flex shrink-0 gap-0.5 opacity-70 group-hover:opacity-100">
      <button
        type="button"
        class={`${btn} bg-green-bg text-green hover:bg-green/20`}
        title={`Search "${props.keyword}" on Google Play`}
        onClick={(e) => {
          e.stopPropagation();
          openOutside(playSearchUrl(props.keyword, props.language));
        }}
      >
        GP
      </button>
      <button
        type="button"
        class={`${btn} bg-link-bg text-link hover:bg-link/20`}
        title={`Search "${props.keyword}" on App Store`}
        onClick={(e) => {
          e.stopPropagation();
          openOutside(appStoreSearchUrl(props.keyword, props.language));
        }}
      >
        AS
      </button>
    </span>
  );
}

export function Figure(props: { value?: number; tone: "vol" | "diff" }) {
  const cls = () => {
    if (props.value === undefined) return "text-fg-faint";
    if (props.tone === "vol") return "text-info";
    return { danger: "text-danger", warn: "text-warn", accent: "text-accent" }[difficultyTone(props.value)];
  };
  return (
    <span class={`font-mono text-xs tabular-nums ${cls()}`} data-figure={props.tone}>
      <Show when={props.value !== undefined} fallback="—">
        {Math.round(props.value ?? 0)}
      </Show>
    </span>
  );
}

export function HeaderTip(props: { label: string; tip: string; class?: string }) {
  return (
    <span title={props.tip} class={`cursor-help border-b border-dotted border-fg-faint ${props.class ?? ""}`}>
      {props.label}
    </span>
  );
}
