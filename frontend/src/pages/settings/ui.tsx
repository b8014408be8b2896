// The Settings page's building blocks: section labels, cards, rows, status pills, the
// keychain note and the page's own icons.
import { Show, children, type JSX, type ParentProps } from "solid-js";
import { icon as sharedIcon } from "../../components/icons";

// The page's icons are a little smaller than the shared ones.
const icon = (paths: () => JSX.Element) => sharedIcon(paths, 16);

export const KeyIcon = icon(() => (
  <>
    <circle cx="7.5" cy="15.5" r="4.5" />
    <path d="m10.7 12.3 9.8-9.8M17 6l3 3M14.5 8.5l2 2" />
  </>
));
export const LockIcon = icon(() => (
  <>
    <rect x="4" y="11" width="16" height="10" rx="2" />
    <path d="M8 11V7a4 4 0 0 1 8 0v4" />
  </>
));
export const TerminalIcon = icon(() => (
  <>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="m7 9 3 3-3 3M13 15h4" />
  </>
));
export const TrashIcon = icon(() => (
  <>
    <path d="M3 6h18M8 6V4a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v2M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6" />
    <path d="M10 11v6M14 11v6" />
  </>
));
export const PencilIcon = icon(() => (
  <>
    <path d="M12 20h9" />
    <path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z" />
  </>
));
export const CopyIcon = icon(() => (
  <>
    <rect x="9" y="9" width="12" height="12" rx="2" />
    <path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1" />
  </>
));
export const UploadIcon = icon(() => <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M17 8l-5-5-5 5M12 3v12" />);
export const DownloadIcon = icon(() => <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M7 10l5 5 5-5M12 15V3" />);
export const ZapIcon = icon(() => <path d="M13 2 3 14h9l-1 8 10-12h-9z" />);
export const SaveIcon = icon(() => (
  <>
    <path d="M19 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h11l5 5v11a2 2 0 0 1-2 2z" />
    <path d="M17 21v-8H7v8M7 3v5h8" />
  </>
));
export const ChromeIcon = icon(() => (
  <>
    <circle cx="12" cy="12" r="9" />
    <circle cx="12" cy="12" r="3.5" />
    <path d="M12 8.5h8.5M8.97 13.75 4.7 6.4M15.03 13.75 10.8 21" />
  </>
));
export const FileIcon = icon(() => (
  <>
    <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
    <path d="M14 3v5h5" />
  </>
));
export const DatabaseIcon = icon(() => (
  <>
    <ellipse cx="12" cy="5" rx="8" ry="3" />
    <path d="M4 5v14c0 1.7 3.6 3 8 3s8-1.3 8-3V5M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3" />
  </>
));
export const FolderIcon = icon(() => <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />);
export const MessageIcon = icon(() => <path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" />);
export const SparkIcon = icon(() => (
  <path d="M12 3v3M12 18v3M3 12h3M18 12h3M5.6 5.6l2.1 2.1M16.3 16.3l2.1 2.1M5.6 18.4l2.1-2.1M16.3 7.7l2.1-2.1" />
));
export const PaletteIcon = icon(() => (
  <>
    <path d="M12 3a9 9 0 1 0 0 18c1.1 0 1.7-.8 1.7-1.7 0-.5-.2-.9-.5-1.2-.3-.3-.5-.7-.5-1.2 0-.9.8-1.7 1.7-1.7H16a5 5 0 0 0 5-5c0-4-4-7.2-9-7.2z" />
    <circle cx="7.5" cy="11" r="1" />
    <circle cx="10" cy="7" r="1" />
    <circle cx="15" cy="7.5" r="1" />
  </>
));
export const RefreshIcon = icon(() => (
  <>
    <path d="M21 12a9 9 0 0 1-15.5 6.2L3 16M3 12a9 9 0 0 1 15.5-6.2L21 8" />
    <path d="M21 3v5h-5M3 21v-5h5" />
  </>
));
export const ExternalIcon = icon(() => <path d="M15 3h6v6M10 14 21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6" />);
export const HeartIcon = icon(() => (
  <path d="M20.8 4.6a5.5 5.5 0 0 0-7.8 0L12 5.7l-1-1.1a5.5 5.5 0 0 0-7.8 7.8l1 1.1L12 21l7.8-7.5 1-1.1a5.5 5.5 0 0 0 0-7.8z" />
));
export const ShieldIcon = icon(() => (
  <>
    <path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z" />
    <path d="m9 12 2 2 4-4" />
  </>
));
export const PlusIcon = icon(() => <path d="M12 5v14M5 12h14" />);

/** "[ CONNECTION ]" over each column group. */
export function SectionLabel(props: { children: string }) {
  return (
    <div class="mb-3 flex items-center gap-3 font-mono text-[11px] font-medium uppercase tracking-[0.16em] text-fg-faint">
      <span>[ {props.children} ]</span>
      <span class="h-px flex-1 bg-edge-subtle" />
    </div>
  );
}

export function Section(props: ParentProps<{ label: string; id: string }>) {
  return (
    <section data-settings-section={props.id} class="space-y-4">
      <SectionLabel>{props.label}</SectionLabel>
      {props.children}
    </section>
  );
}

export type Tint = "accent" | "info" | "violet" | "warn" | "link" | "danger" | "neutral";

const TINTS: Record<Tint, string> = {
  accent: "bg-accent-bg text-accent",
  info: "bg-info-bg text-info",
  violet: "bg-violet-bg text-violet",
  warn: "bg-warn-bg text-warn",
  link: "bg-link-bg text-link",
  danger: "bg-danger-bg text-danger",
  neutral: "bg-surface-hover text-fg-muted",
};

/** A settings card: an icon badge, a title and a one-line description over its content. */
export function Card(
  props: ParentProps<{ title?: string; description?: string; icon?: JSX.Element; tint?: Tint; aside?: JSX.Element; id?: string }>,
) {
  const content = children(() => props.children);
  const icon = children(() => props.icon);
  const aside = children(() => props.aside);
  return (
    <div
      data-settings-card={props.id}
      class="rounded-2xl border border-edge bg-surface-card p-5 shadow-[0_1px_2px_rgba(0,0,0,0.04)]"
    >
      <div class="flex items-start gap-3">
        <Show when={icon()}>
          <div class={`flex h-9 w-9 shrink-0 items-center justify-center rounded-xl ${TINTS[props.tint ?? "accent"]}`}>{icon()}</div>
        </Show>
        <div class="min-w-0 flex-1">
          <Show when={props.title}>
            <h2 class="text-[15px] font-semibold leading-tight text-fg">{props.title}</h2>
          </Show>
          <Show when={props.description}>
            <p class="mt-1 text-xs leading-relaxed text-fg-hint">{props.description}</p>
          </Show>
        </div>
        <Show when={aside()}>
          <div class="shrink-0">{aside()}</div>
        </Show>
      </div>
      <Show when={content()}>
        <div class="mt-5 space-y-4">{content()}</div>
      </Show>
    </div>
  );
}

/** A labelled line inside a card: text on the left, controls on the right. */
export function Row(props: ParentProps<{ label: string; detail?: JSX.Element; class?: string }>) {
  const detail = children(() => props.detail);
  return (
    <div class={`flex items-center justify-between gap-4 ${props.class ?? ""}`}>
      <div class="min-w-0">
        <div class="text-sm font-medium text-fg-secondary">{props.label}</div>
        <Show when={detail()}>
          <div class="mt-0.5 truncate text-xs text-fg-hint">{detail()}</div>
        </Show>
      </div>
      <div class="flex shrink-0 items-center gap-2">{props.children}</div>
    </div>
  );
}

/** A sub-panel inside a card (one store's credentials, the secret box). */
export function Panel(props: ParentProps<{ class?: string; id?: string }>) {
  return (
    <div data-settings-panel={props.id} class={`rounded-xl border border-edge-subtle bg-surface p-4 ${props.class ?? ""}`}>
      {props.children}
    </div>
  );
}

export function StatusPill(props: { ok: boolean; children: string; testId?: string }) {
  return (
    <span
      data-status={props.testId}
      data-ok={props.ok ? "true" : "false"}
      class={`inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap rounded-full border px-2 py-0.5 text-[11px] font-medium ${
        props.ok ? "border-green/30 bg-green-bg text-green" : "border-edge bg-surface-input text-fg-hint"
      }`}
    >
      <span class={`h-1.5 w-1.5 rounded-full ${props.ok ? "bg-green" : "bg-fg-faint"}`} />
      {props.children}
    </span>
  );
}

/** The reminder that secrets live in the system keychain. */
export function KeychainNote(props: { title: string; description: string }) {
  return (
    <div class="flex gap-3 rounded-xl border border-accent/20 bg-accent-bg px-4 py-3">
      <LockIcon size={16} class="mt-0.5 shrink-0 text-accent" />
      <div>
        <div class="text-xs font-semibold text-fg-secondary">{props.title}</div>
        <p class="mt-0.5 text-[11px] leading-relaxed text-fg-hint">{props.description}</p>
      </div>
    </div>
  );
}

/** A hint or an error under a field. */
export function FieldNote(props: { error?: string | null; hint?: string; id?: string }) {
  return (
    <Show when={props.error} fallback={<Show when={props.hint}><p class="text-[11px] leading-relaxed text-fg-hint">{props.hint}</p></Show>}>
      <p data-field-error={props.id} role="alert" class="text-[11px] font-medium text-danger">
        {props.error}
      </p>
    </Show>
  );
}

export function Divider() {
  return <div class="h-px bg-edge-subtle" />;
}
