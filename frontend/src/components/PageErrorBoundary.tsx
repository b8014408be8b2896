import { ErrorBoundary, type JSX } from "solid-js";
import { Button } from "./Button";
import { WarningIcon } from "./icons";

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Keeps a failing page from taking the sidebar and dialogs down with it. */
export function PageErrorBoundary(props: { children: JSX.Element }) {
  return (
    <ErrorBoundary
      fallback={(error, reset) => (
        <div class="flex min-h-full items-center justify-center p-8">
          <div class="w-full max-w-md rounded-2xl border border-edge bg-surface-card p-8 text-center shadow-sm">
            <div class="mx-auto mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-danger-bg text-danger">
              <WarningIcon size={24} />
            </div>
            <h2 class="text-lg font-semibold text-fg">Something went wrong</h2>
            <p class="mt-1 text-sm text-fg-hint">An unexpected error occurred on this page.</p>
            <p class="mt-4 break-words rounded-md bg-surface px-3 py-2 font-mono text-xs text-fg-muted">{messageOf(error)}</p>
            <Button class="mt-6" onClick={reset}>
              Try Again
            </Button>
          </div>
        </div>
      )}
    >
      {props.children}
    </ErrorBoundary>
  );
}
