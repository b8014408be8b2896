import { Show } from "solid-js";
import { Portal } from "solid-js/web";
import { Button } from "./Button";
import { CloseOnEscape } from "./CloseOnEscape";
import { InfoIcon, WarningIcon } from "./icons";

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  confirmLabel?: string;
  destructive?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** A modal question; its buttons close it, and Escape (as Cancel), never the backdrop. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const destructive = () => props.destructive ?? true;
  return (
    <Show when={props.isOpen}>
      <CloseOnEscape onEscape={() => props.onCancel()} />
      <Portal>
        <div class="fixed inset-0 z-[95] flex items-center justify-center bg-black/50 p-4 backdrop-blur-sm animate-fade-in">
          <div role="alertdialog" aria-modal="true" aria-label={props.title} class="w-full max-w-sm rounded-2xl border border-edge bg-surface-card p-6 shadow-2xl">
            <div class="flex gap-4">
              <div
                class={`flex h-10 w-10 shrink-0 items-center justify-center rounded-full ${
                  destructive() ? "bg-danger-bg text-danger" : "bg-accent-bg text-accent"
                }`}
              >
                <Show when={destructive()} fallback={<InfoIcon size={20} />}>
                  <WarningIcon size={20} />
                </Show>
              </div>
              <div class="min-w-0">
                <h2 class="text-base font-semibold text-fg">{props.title}</h2>
                <p class="mt-1 text-sm leading-relaxed text-fg-hint">{props.message}</p>
              </div>
            </div>
            <div class="mt-6 flex justify-end gap-3">
              <Button variant="secondary" onClick={() => props.onCancel()}>
                Cancel
              </Button>
              <Button variant={destructive() ? "danger" : "primary"} onClick={() => props.onConfirm()}>
                {props.confirmLabel ?? "Delete"}
              </Button>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
