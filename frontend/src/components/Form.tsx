import { Show, type JSX } from "solid-js";

export function FormField(props: { label: string; action?: JSX.Element; class?: string; children: JSX.Element }) {
  return (
    <div class={`flex flex-col gap-1.5 ${props.class ?? ""}`}>
      <div class="flex items-center justify-between gap-2">
        <span class="text-xs font-medium text-fg-tertiary">{props.label}</span>
        <Show when={props.action}>
          <span class="text-xs text-fg-hint">{props.action}</span>
        </Show>
      </div>
      {props.children}
    </div>
  );
}

export interface TextInputProps {
  value: string;
  onInput?: (value: string) => void;
  onChange?: (value: string) => void;
  onKeyDown?: (e: KeyboardEvent) => void;
  placeholder?: string;
  type?: string;
  disabled?: boolean;
  autofocus?: boolean;
  multiline?: boolean;
  rows?: number;
  size?: "sm" | "normal";
  error?: boolean;
  class?: string;
}

export function TextInput(props: TextInputProps) {
  const cls = () =>
    [
      "w-full rounded-lg border bg-surface-input text-fg placeholder:text-fg-faint outline-none transition-[border-color,box-shadow]",
      "disabled:cursor-not-allowed disabled:opacity-60",
      props.size === "sm" ? "px-2.5 py-1 text-xs" : "px-3 py-2 text-sm",
      props.error
        ? "border-danger shadow-[0_2px_0_0_var(--c-shadow-error)] focus:outline-2 focus:outline-danger"
        : "border-edge-input hover:border-edge-hover focus:border-accent focus:ring-2 focus:ring-accent/20",
      props.class ?? "",
    ].join(" ");
  return (
    <Show
      when={props.multiline}
      fallback={
        <input
          type={props.type ?? "text"}
          value={props.value}
          placeholder={props.placeholder}
          disabled={props.disabled}
          autofocus={props.autofocus}
          aria-invalid={props.error ? true : undefined}
          class={cls()}
          onInput={(e) => props.onInput?.(e.currentTarget.value)}
          onChange={(e) => props.onChange?.(e.currentTarget.value)}
          onKeyDown={(e) => props.onKeyDown?.(e)}
        />
      }
    >
      <textarea
        value={props.value}
        rows={props.rows ?? 3}
        placeholder={props.placeholder}
        disabled={props.disabled}
        autofocus={props.autofocus}
        aria-invalid={props.error ? true : undefined}
        class={`${cls()} resize-none`}
        onInput={(e) => props.onInput?.(e.currentTarget.value)}
        onChange={(e) => props.onChange?.(e.currentTarget.value)}
        onKeyDown={(e) => props.onKeyDown?.(e)}
      />
    </Show>
  );
}

export function ToggleRow(props: {
  label: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <div class="flex items-center justify-between gap-4 py-2">
      <div class="min-w-0">
        <div class="text-sm font-medium text-fg">{props.label}</div>
        <Show when={props.description}>
          <div class="mt-0.5 text-xs text-fg-hint">{props.description}</div>
        </Show>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={props.checked}
        aria-label={props.label}
        disabled={props.disabled}
        onClick={() => {
          if (!props.disabled) props.onChange(!props.checked);
        }}
        class={`relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${
          props.checked ? "bg-emerald-500" : "bg-surface-active"
        }`}
      >
        <span
          class={`absolute top-0.5 left-0.5 h-5 w-5 rounded-full bg-white shadow transition-transform ${props.checked ? "translate-x-5" : ""}`}
        />
      </button>
    </div>
  );
}

export function Slider(props: {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  label?: string;
  showEnds?: boolean;
  showValue?: boolean;
  class?: string;
}) {
  const min = () => props.min ?? 0;
  const max = () => props.max ?? 100;
  return (
    <div class={`flex items-center gap-3 ${props.class ?? ""}`}>
      <Show when={props.label}>
        <span class="text-xs text-fg-tertiary">{props.label}</span>
      </Show>
      <Show when={props.showEnds}>
        <span class="font-mono text-xs text-fg-hint">{min()}</span>
      </Show>
      <input
        type="range"
        min={min()}
        max={max()}
        step={props.step ?? 1}
        value={props.value}
        aria-label={props.label}
        class="h-1.5 flex-1 cursor-pointer accent-emerald-500"
        onInput={(e) => props.onChange(parseInt(e.currentTarget.value, 10))}
      />
      <Show when={props.showEnds}>
        <span class="font-mono text-xs text-fg-hint">{max()}</span>
      </Show>
      <Show when={props.showValue}>
        <span class="w-8 text-right font-mono text-sm text-fg">{props.value}</span>
      </Show>
    </div>
  );
}
