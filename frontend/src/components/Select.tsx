import { For, Show, createEffect, createMemo, createSignal, onCleanup, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { useI18n } from "../i18n";
import { ChevronDownIcon } from "./icons";
import {
  LIST_GAP,
  LIST_MAX_HEIGHT,
  ROW_HEIGHT,
  SEARCH_THRESHOLD,
  SELECT_FLIP_SPACE,
  VIRTUAL_THRESHOLD,
  filterOptions,
  initialScrollTop,
  opensAbove,
  visibleWindow,
} from "./selectMath";

export interface SelectOption {
  value: string | number;
  label: string;
  style?: JSX.CSSProperties;
}

export interface SelectProps {
  value: string | number | null | undefined;
  options: SelectOption[];
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  size?: "sm" | "md";
  class?: string;
}

interface Placement {
  left: number;
  width: number;
  top?: number;
  bottom?: number;
}

/** Closes a floating list on a press outside it and its button, or a scroll outside it. */
export function useOutsideClose(isOpen: () => boolean, parts: () => (HTMLElement | undefined)[], close: () => void) {
  const inside = (target: EventTarget | null) =>
    target instanceof Node && parts().some((el) => el !== undefined && el.contains(target));
  const onPress = (e: MouseEvent) => {
    if (!inside(e.target)) close();
  };
  const onScroll = (e: Event) => {
    if (!inside(e.target)) close();
  };
  createEffect(() => {
    if (!isOpen()) return;
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    onCleanup(() => {
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
    });
  });
}

export function placeList(button: HTMLElement, needed: number): Placement {
  const r = button.getBoundingClientRect();
  const below = window.innerHeight - r.bottom;
  const above = r.top;
  return opensAbove(below, above, needed)
    ? { left: r.left, width: r.width, bottom: window.innerHeight - r.top + LIST_GAP }
    : { left: r.left, width: r.width, top: r.bottom + LIST_GAP };
}

export function Select(props: SelectProps) {
  const { t } = useI18n();
  const [open, setOpen] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [scrollTop, setScrollTop] = createSignal(0);
  const [placement, setPlacement] = createSignal<Placement | null>(null);
  let button: HTMLButtonElement | undefined;
  let list: HTMLDivElement | undefined;
  let scroller: HTMLDivElement | undefined;
  let search: HTMLInputElement | undefined;

  const current = createMemo(() => props.options.find((o) => String(o.value) === String(props.value ?? "")));
  const searchable = () => props.options.length > SEARCH_THRESHOLD;
  const matches = createMemo(() => filterOptions(props.options, query()));
  const virtual = () => matches().length > VIRTUAL_THRESHOLD;
  const rows = createMemo(() => {
    const all = matches();
    if (!virtual()) return all.map((option, index) => ({ option, index }));
    const { start, end } = visibleWindow(scrollTop(), all.length);
    return all.slice(start, end).map((option, i) => ({ option, index: start + i }));
  });

  const close = () => setOpen(false);
  useOutsideClose(open, () => [button, list], close);

  const toggle = () => {
    if (props.disabled) return;
    if (open()) return close();
    if (!button) return;
    setQuery("");
    setPlacement(placeList(button, SELECT_FLIP_SPACE));
    setOpen(true);
    const index = props.options.findIndex((o) => String(o.value) === String(props.value ?? ""));
    const top = initialScrollTop(index);
    setScrollTop(top);
    queueMicrotask(() => {
      if (scroller) scroller.scrollTop = top;
      search?.focus();
    });
  };

  const choose = (option: SelectOption) => {
    props.onChange(String(option.value));
    close();
  };

  const small = () => props.size === "sm";

  return (
    <>
      <button
        ref={button}
        type="button"
        disabled={props.disabled}
        aria-haspopup="listbox"
        aria-expanded={open()}
        onClick={toggle}
        class={`flex w-full items-center justify-between gap-2 rounded-lg border border-edge-input bg-surface-input text-left text-fg transition-colors hover:border-edge-hover focus-visible:outline-2 focus-visible:outline-accent disabled:cursor-not-allowed disabled:opacity-60 ${
          small() ? "h-8 px-2.5 text-xs" : "h-9 px-3 text-sm"
        } ${props.class ?? ""}`}
      >
        <span class={`truncate ${current() ? "" : "text-fg-faint"}`} style={current()?.style}>
          {current()?.label ?? props.placeholder ?? "Select..."}
        </span>
        <ChevronDownIcon size={14} class={`shrink-0 text-fg-hint transition-transform ${open() ? "rotate-180" : ""}`} />
      </button>
      <Show when={open() && placement()}>
        {(place) => (
          <Portal>
            <div
              ref={list}
              role="listbox"
              class="fixed z-[1000] flex flex-col overflow-hidden rounded-lg border border-edge bg-surface-card shadow-xl"
              style={{
                left: `${place().left}px`,
                width: `${place().width}px`,
                top: place().top !== undefined ? `${place().top}px` : undefined,
                bottom: place().bottom !== undefined ? `${place().bottom}px` : undefined,
              }}
            >
              <Show when={searchable()}>
                <div class="border-b border-edge-subtle p-1.5">
                  <input
                    ref={search}
                    type="text"
                    value={query()}
                    placeholder="Search..."
                    onInput={(e) => {
                      setQuery(e.currentTarget.value);
                      setScrollTop(0);
                      if (scroller) scroller.scrollTop = 0;
                    }}
                    class="h-7 w-full rounded-md border border-edge-input bg-surface-input px-2 text-xs text-fg outline-none focus:border-accent"
                  />
                </div>
              </Show>
              <div
                ref={scroller}
                class="overflow-y-auto"
                style={{ "max-height": `${LIST_MAX_HEIGHT}px` }}
                onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
              >
                <Show when={matches().length > 0} fallback={<div class="px-3 py-2 text-xs text-fg-hint">{t("common.noResults")}</div>}>
                  <div style={{ position: "relative", height: virtual() ? `${matches().length * ROW_HEIGHT}px` : undefined }}>
                    <For each={rows()}>
                      {(row) => {
                        const selected = () => String(row.option.value) === String(props.value ?? "");
                        return (
                          <button
                            type="button"
                            role="option"
                            aria-selected={selected()}
                            onClick={() => choose(row.option)}
                            class={`flex w-full items-center truncate px-3 text-left text-sm ${
                              selected() ? "bg-accent-bg text-accent" : "text-fg-secondary hover:bg-surface-hover"
                            }`}
                            style={{
                              height: `${ROW_HEIGHT}px`,
                              ...(virtual() ? { position: "absolute", top: `${row.index * ROW_HEIGHT}px`, left: "0", right: "0" } : {}),
                              ...(row.option.style ?? {}),
                            }}
                          >
                            {row.option.label}
                          </button>
                        );
                      }}
                    </For>
                  </div>
                </Show>
              </div>
            </div>
          </Portal>
        )}
      </Show>
    </>
  );
}
