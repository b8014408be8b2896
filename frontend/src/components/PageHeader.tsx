import { A } from "@solidjs/router";
import { Show, type JSX } from "solid-js";
import { ChevronLeftIcon } from "./icons";

export function PageHeader(props: {
  backHref?: string;
  title: string;
  titleElement?: JSX.Element;
  subtitle?: string;
  actions?: JSX.Element;
}) {
  return (
    <header class="page-header sticky top-0 z-20 border-b border-edge-subtle bg-surface/80 px-8 py-5 backdrop-blur-md">
      <div class="flex items-center justify-between gap-4">
        <div class="flex min-w-0 items-center gap-3">
          <Show when={props.backHref}>
            {(href) => (
              <A href={href()} aria-label="Back" class="rounded-md p-1 text-fg-hint hover:bg-surface-hover hover:text-fg">
                <ChevronLeftIcon size={20} />
              </A>
            )}
          </Show>
          <div class="min-w-0">
            <Show when={props.titleElement} fallback={<h1 class="truncate text-xl font-semibold tracking-tight text-fg">{props.title}</h1>}>
              {props.titleElement}
            </Show>
            <Show when={props.subtitle}>
              <p class="mt-0.5 truncate text-sm text-fg-hint">{props.subtitle}</p>
            </Show>
          </div>
        </div>
        <Show when={props.actions}>
          <div class="flex shrink-0 items-center gap-2">{props.actions}</div>
        </Show>
      </div>
    </header>
  );
}
