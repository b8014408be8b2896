import type { JSX } from "solid-js";

export function IconButton(props: {
  icon: JSX.Element;
  onClick?: (e: MouseEvent) => void;
  title?: string;
  disabled?: boolean;
  variant?: "danger" | "success" | "default";
  class?: string;
}) {
  const hover = () =>
    props.variant === "danger"
      ? "hover:text-danger hover:bg-danger-bg"
      : props.variant === "success"
        ? "hover:text-accent hover:bg-accent-bg"
        : "hover:text-fg hover:bg-surface-hover";
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      disabled={props.disabled}
      onClick={(e) => props.onClick?.(e)}
      class={`inline-flex h-7 w-7 items-center justify-center rounded-md text-fg-hint transition-colors disabled:cursor-not-allowed disabled:opacity-40 ${hover()} ${props.class ?? ""}`}
    >
      {props.icon}
    </button>
  );
}
