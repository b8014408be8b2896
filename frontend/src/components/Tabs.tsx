import { For, Show, type JSX } from "solid-js";

export interface TabItem {
  id: string;
  label: string;
  count?: number;
}

export function Tabs(props: { tabs: TabItem[]; active: string; onChange: (id: string) => void; children?: JSX.Element }) {
  return (
    <div class="flex items-end justify-between gap-4 border-b border-edge">
      <div role="tablist" class="flex gap-1">
        <For each={props.tabs}>
          {(tab) => {
            const active = () => tab.id === props.active;
            return (
              <button
                type="button"
                role="tab"
                aria-selected={active()}
                onClick={() => props.onChange(tab.id)}
                class={`-mb-px flex items-center gap-1.5 border-b-2 px-3 py-2 text-sm transition-colors ${
                  active() ? "border-accent font-medium text-accent" : "border-transparent text-fg-hint hover:text-fg"
                }`}
              >
                {tab.label}
                <Show when={tab.count !== undefined}>
                  <span class="font-mono text-[11px] opacity-80">{tab.count}</span>
                </Show>
              </button>
            );
          }}
        </For>
      </div>
      <Show when={props.children}>
        <div class="flex items-center gap-2 pb-1.5">{props.children}</div>
      </Show>
    </div>
  );
}
