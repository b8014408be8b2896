import { Show, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { CloseOnEscape } from "../../components/CloseOnEscape";

/** The card of the listing dialogs: title, subtitle, body and a button row. A backdrop click
 *  closes only when `onBackdrop` is given; Escape calls `onEscape`, or else `onBackdrop`. */
export function Modal(props: {
  open: boolean;
  title: string;
  subtitle?: string;
  name: string;
  wide?: boolean;
  onBackdrop?: () => void;
  onEscape?: () => void;
  footer?: JSX.Element;
  children: JSX.Element;
}) {
  return (
    <Show when={props.open}>
      <CloseOnEscape onEscape={() => (props.onEscape ?? props.onBackdrop)?.()} />
      <Portal>
        <div
          class="fixed inset-0 z-[90] flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm animate-fade-in"
          onClick={(e) => {
            if (e.target === e.currentTarget) props.onBackdrop?.();
          }}
        >
          <div
            role="dialog"
            aria-modal="true"
            aria-label={props.title}
            data-dialog={props.name}
            class={`flex max-h-[90vh] w-full flex-col rounded-2xl border border-edge bg-surface-card shadow-2xl ${props.wide ? "max-w-2xl" : "max-w-md"}`}
          >
            <div class="border-b border-edge-subtle px-6 py-4">
              <h2 class="text-base font-semibold text-fg">{props.title}</h2>
              <Show when={props.subtitle}>
                <p class="mt-0.5 text-xs text-fg-hint">{props.subtitle}</p>
              </Show>
            </div>
            <div class="min-h-0 flex-1 overflow-y-auto px-6 py-5">{props.children}</div>
            <Show when={props.footer}>
              <div class="flex justify-end gap-3 border-t border-edge-subtle px-6 py-4">{props.footer}</div>
            </Show>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
