import { Show, type JSX } from "solid-js";
import { Button } from "./Button";
import { InboxIcon } from "./icons";
import { Spinner } from "./Spinner";

export function EmptyState(props: {
  icon?: JSX.Element;
  title: string;
  description?: string;
  message?: string;
  action?: JSX.Element;
  actionLabel?: string;
  actionHref?: string;
}) {
  const text = () => props.description ?? props.message;
  const hasAction = () => props.action !== undefined || (props.actionLabel !== undefined && props.actionHref !== undefined);
  return (
    <div class="flex flex-col items-center justify-center rounded-xl border border-dashed border-edge bg-surface-card px-6 py-14 text-center">
      <div class="mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-surface-hover text-fg-hint">
        {props.icon ?? <InboxIcon size={22} />}
      </div>
      <h3 class="text-base font-semibold text-fg">{props.title}</h3>
      <Show when={text()}>
        <p class={`mt-1 max-w-sm text-sm text-fg-hint ${hasAction() ? "mb-6" : ""}`}>{text()}</p>
      </Show>
      <Show
        when={props.action}
        fallback={
          <Show when={props.actionLabel !== undefined && props.actionHref !== undefined}>
            <Button size="sm" href={props.actionHref}>
              {props.actionLabel}
            </Button>
          </Show>
        }
      >
        {props.action}
      </Show>
    </div>
  );
}

export function LoadingState(props: { message?: string }) {
  return (
    <div class="flex flex-col items-center justify-center gap-3 py-16 text-sm text-fg-hint" role="status">
      <Spinner size={22} class="text-accent" />
      <span>{props.message ?? "Loading..."}</span>
    </div>
  );
}
