import type { JSX } from "solid-js";

export const TABLE_CLASSES = {
  th: "px-4 py-2.5 text-left font-mono text-[11px] font-medium uppercase tracking-wider text-fg-hint",
  td: "px-4 py-2.5 text-sm text-fg-secondary",
  tr: "border-b border-edge-subtle transition-colors hover:bg-surface-hover",
  headerRow: "border-b border-edge bg-surface-hover",
} as const;

export function TableCard(props: { class?: string; children: JSX.Element }) {
  return (
    <div class={`flex min-h-0 flex-col overflow-hidden rounded-xl border border-edge bg-surface-card ${props.class ?? ""}`}>
      {props.children}
    </div>
  );
}

export function TableBody(props: { children: JSX.Element }) {
  return (
    <div class="min-h-0 flex-1 overflow-auto">
      <table class="w-full border-collapse">{props.children}</table>
    </div>
  );
}

export function TableFooter(props: { class?: string; children: JSX.Element }) {
  return (
    <div class={`flex items-center justify-between gap-3 border-t border-edge-subtle px-4 py-2 text-xs text-fg-hint ${props.class ?? ""}`}>
      {props.children}
    </div>
  );
}
