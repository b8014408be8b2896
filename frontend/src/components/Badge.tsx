import { Show, type JSX } from "solid-js";

export type BadgeVariant = "emerald" | "red" | "amber" | "violet" | "cyan" | "blue" | "green" | "neutral";

const VARIANTS: Record<BadgeVariant, string> = {
  emerald: "border-accent/30 bg-accent-bg text-accent",
  red: "border-danger/30 bg-danger-bg text-danger",
  amber: "border-warn/30 bg-warn-bg text-warn",
  violet: "border-violet/30 bg-violet-bg text-violet",
  cyan: "border-info/30 bg-info-bg text-info",
  blue: "border-link/30 bg-link-bg text-link",
  green: "border-green/30 bg-green-bg text-green",
  neutral: "border-edge bg-surface-input text-fg-muted",
};

export function Badge(props: { variant?: BadgeVariant; icon?: JSX.Element; class?: string; children: JSX.Element }) {
  return (
    <span
      class={`inline-flex items-center gap-1 rounded-md border px-1.5 py-0.5 text-[11px] font-medium leading-none ${
        VARIANTS[props.variant ?? "neutral"]
      } ${props.class ?? ""}`}
    >
      <Show when={props.icon}>{props.icon}</Show>
      {props.children}
    </span>
  );
}
