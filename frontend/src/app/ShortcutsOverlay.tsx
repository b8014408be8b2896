import { useNavigate } from "@solidjs/router";
import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { CloseIcon } from "../components/icons";
import { SHORTCUTS, isMacPlatform, shortcutFor } from "./shortcuts";

function Key(props: { children: string }) {
  return (
    <kbd class="inline-flex min-w-[1.75rem] items-center justify-center rounded-md border border-edge-strong bg-surface-input px-1.5 py-0.5 font-mono text-xs text-fg-secondary shadow-[0_2px_0_0_var(--c-edge)]">
      {props.children}
    </kbd>
  );
}

export default function ShortcutsOverlay() {
  const navigate = useNavigate();
  const [open, setOpen] = createSignal(false);
  const mac = isMacPlatform();
  const modName = mac ? "Cmd" : "Ctrl";

  const onKeyDown = (e: KeyboardEvent) => {
    const action = shortcutFor(e, mac, open());
    if (!action) return;
    if (action.kind === "toggle") {
      e.preventDefault();
      setOpen((v) => !v);
    } else if (action.kind === "close") {
      // Only the overlay closes, not a dialog beneath it.
      e.preventDefault();
      setOpen(false);
    } else {
      e.preventDefault();
      navigate(action.path);
    }
  };

  onMount(() => document.addEventListener("keydown", onKeyDown));
  onCleanup(() => document.removeEventListener("keydown", onKeyDown));

  return (
    <Show when={open()}>
      <Portal>
        <div
          class="fixed inset-0 z-[100] flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm animate-fade-in"
          onClick={() => setOpen(false)}
          data-overlay="shortcuts"
        >
          <div
            class="w-full max-w-sm rounded-2xl border border-edge bg-surface-card p-6 shadow-2xl"
            onClick={(e) => e.stopPropagation()}
            role="dialog"
            aria-modal="true"
            aria-label="Keyboard Shortcuts"
          >
            <div class="mb-5 flex items-center justify-between">
              <h2 class="text-base font-semibold text-fg">Keyboard Shortcuts</h2>
              <button
                type="button"
                class="rounded-md p-1 text-fg-hint hover:bg-surface-hover hover:text-fg"
                aria-label="Close"
                onClick={() => setOpen(false)}
              >
                <CloseIcon size={16} />
              </button>
            </div>
            <h3 class="mb-2 font-mono text-[11px] uppercase tracking-wider text-fg-hint">Navigation</h3>
            <ul class="space-y-2.5">
              <For each={SHORTCUTS}>
                {(s) => (
                  <li class="flex items-center justify-between text-sm text-fg-secondary">
                    <span>{s.label}</span>
                    <span class="flex gap-1">
                      <Key>{modName}</Key>
                      <Key>{s.key === "/" ? "?" : s.key}</Key>
                    </span>
                  </li>
                )}
              </For>
              <li class="flex items-center justify-between text-sm text-fg-secondary">
                <span>Close this overlay</span>
                <Key>Esc</Key>
              </li>
            </ul>
            <p class="mt-6 text-center text-xs text-fg-hint">{modName}+/ to toggle this overlay</p>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
