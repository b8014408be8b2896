import { For, Show, createMemo, createSignal } from "solid-js";
import { Portal } from "solid-js/web";
import { useI18n } from "../i18n";
import { CheckIcon, ChevronDownIcon } from "./icons";
import { useOutsideClose, placeList } from "./Select";
import { LIST_MAX_HEIGHT, MULTI_FLIP_SPACE, filterOptions, multiSelectLabel, toggleAll, toggleOne } from "./selectMath";

export interface MultiSelectProps {
  options: { value: string; label: string }[];
  selected: string[];
  onChange: (selected: string[]) => void;
  placeholder?: string;
  class?: string;
}

export function MultiSelect(props: MultiSelectProps) {
  const { t } = useI18n();
  const [open, setOpen] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [placement, setPlacement] = createSignal<ReturnType<typeof placeList> | null>(null);
  let button: HTMLButtonElement | undefined;
  let list: HTMLDivElement | undefined;
  let search: HTMLInputElement | undefined;

  const matches = createMemo(() => filterOptions(props.options, query()));
  const allSelected = () => props.options.every((o) => props.selected.includes(o.value));
  const close = () => setOpen(false);
  useOutsideClose(open, () => [button, list], close);

  const toggle = () => {
    if (open()) return close();
    if (!button) return;
    setQuery("");
    setPlacement(placeList(button, MULTI_FLIP_SPACE));
    setOpen(true);
    queueMicrotask(() => search?.focus());
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open()}
        onClick={toggle}
        class={`flex h-9 w-full items-center justify-between gap-2 rounded-lg border border-edge-input bg-surface-input px-3 text-left text-sm text-fg transition-colors hover:border-edge-hover ${props.class ?? ""}`}
      >
        <span class={`truncate ${props.selected.length === 0 ? "text-fg-faint" : ""}`}>
          {multiSelectLabel(props.options, props.selected, props.placeholder ?? "Select...")}
        </span>
        <ChevronDownIcon size={14} class={`shrink-0 text-fg-hint transition-transform ${open() ? "rotate-180" : ""}`} />
      </button>
      <Show when={open() && placement()}>
        {(place) => (
          <Portal>
            <div
              ref={list}
              role="listbox"
              aria-multiselectable="true"
              class="fixed z-[1000] flex flex-col overflow-hidden rounded-lg border border-edge bg-surface-card shadow-xl"
              style={{
                left: `${place().left}px`,
                width: `${place().width}px`,
                top: place().top !== undefined ? `${place().top}px` : undefined,
                bottom: place().bottom !== undefined ? `${place().bottom}px` : undefined,
              }}
            >
              <div class="flex items-center gap-2 border-b border-edge-subtle p-1.5">
                <input
                  ref={search}
                  type="text"
                  value={query()}
                  placeholder="Search..."
                  onInput={(e) => setQuery(e.currentTarget.value)}
                  class="h-7 min-w-0 flex-1 rounded-md border border-edge-input bg-surface-input px-2 text-xs text-fg outline-none focus:border-accent"
                />
                <button
                  type="button"
                  class="shrink-0 px-1 text-xs font-medium text-accent hover:underline"
                  onClick={() => props.onChange(toggleAll(props.options, props.selected))}
                >
                  {allSelected() ? "Deselect all" : "Select all"}
                </button>
              </div>
              <div class="overflow-y-auto" style={{ "max-height": `${LIST_MAX_HEIGHT}px` }}>
                <Show when={matches().length > 0} fallback={<div class="px-3 py-2 text-xs text-fg-hint">{t("common.noResults")}</div>}>
                  <For each={matches()}>
                    {(option) => {
                      const ticked = () => props.selected.includes(option.value);
                      return (
                        <button
                          type="button"
                          role="option"
                          aria-selected={ticked()}
                          onClick={() => props.onChange(toggleOne(props.selected, option.value))}
                          class="flex h-[30px] w-full items-center gap-2 px-3 text-left text-sm text-fg-secondary hover:bg-surface-hover"
                        >
                          <span
                            class={`flex h-4 w-4 shrink-0 items-center justify-center rounded border ${
                              ticked() ? "border-accent bg-accent text-white dark:text-black" : "border-edge-strong"
                            }`}
                          >
                            <Show when={ticked()}>
                              <CheckIcon size={12} stroke-width="3" />
                            </Show>
                          </span>
                          <span class="truncate">{option.label}</span>
                        </button>
                      );
                    }}
                  </For>
                </Show>
              </div>
            </div>
          </Portal>
        )}
      </Show>
    </>
  );
}
