import { A } from "@solidjs/router";
import { Show, type JSX } from "solid-js";
import { Spinner } from "./Spinner";

export type ButtonVariant = "primary" | "secondary" | "danger" | "warning" | "ghost";
export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps {
  variant?: ButtonVariant;
  size?: ButtonSize;
  disabled?: boolean;
  loading?: boolean;
  icon?: JSX.Element;
  children?: JSX.Element;
  class?: string;
  onClick?: (e: MouseEvent) => void;
  type?: "button" | "submit" | "reset";
  title?: string;
  href?: string;
  full?: boolean;
}

const SIZE: Record<ButtonSize, string> = {
  sm: "px-2.5 py-1 text-xs gap-1.5",
  md: "px-4 py-2 text-sm gap-2",
  lg: "px-6 py-3 text-sm gap-2",
};

// Every variant but ghost sits on a solid 4 px shadow and sinks 2 px into it when pressed.
const ENABLED: Record<ButtonVariant, string> = {
  primary:
    "bg-emerald-600 text-white hover:bg-emerald-500 shadow-[0_4px_0_0_#047857] active:translate-y-[2px] active:shadow-none",
  secondary:
    "bg-surface-input text-fg-secondary border border-edge-strong hover:bg-surface-hover shadow-btn active:translate-y-[2px] active:shadow-none",
  danger:
    "bg-danger-bg text-danger border border-danger/30 hover:bg-danger/15 shadow-btn-error active:translate-y-[2px] active:shadow-none",
  warning:
    "bg-warn-bg text-warn border border-warn/30 hover:bg-warn/15 shadow-[0_4px_0_0_#92400e] active:translate-y-[2px] active:shadow-none",
  ghost: "bg-transparent text-fg-muted hover:bg-surface-hover hover:text-fg",
};

const DISABLED = "bg-surface-hover text-fg-faint border border-edge-subtle cursor-not-allowed shadow-none";

export function buttonClass(p: Pick<ButtonProps, "variant" | "size" | "disabled" | "loading" | "full" | "class">): string {
  const off = p.disabled || p.loading;
  return [
    "inline-flex items-center justify-center rounded-lg font-medium select-none whitespace-nowrap",
    "transition-[background-color,color,transform,box-shadow] duration-100",
    "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent",
    SIZE[p.size ?? "md"],
    off ? DISABLED : ENABLED[p.variant ?? "primary"],
    p.full ? "w-full" : "",
    p.class ?? "",
  ].join(" ");
}

export function Button(props: ButtonProps) {
  const content = () => (
    <>
      <Show when={props.loading} fallback={props.icon}>
        <Spinner size={14} />
      </Show>
      {props.children}
    </>
  );
  return (
    <Show
      when={props.href !== undefined && !props.disabled}
      fallback={
        <button
          type={props.type ?? "button"}
          class={buttonClass(props)}
          disabled={props.disabled || props.loading}
          title={props.title}
          onClick={(e) => props.onClick?.(e)}
        >
          {content()}
        </button>
      }
    >
      <A href={props.href ?? "/"} class={buttonClass(props)} title={props.title}>
        {content()}
      </A>
    </Show>
  );
}
