// Escape closes the dialog on top. Each open dialog renders one <CloseOnEscape>; of dialogs
// stacked over each other (a confirmation over a form, say) only the last one opened reacts.
import { onCleanup, onMount } from "solid-js";

const open: (() => void)[] = [];
let listening = false;

function onKeyDown(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.defaultPrevented || open.length === 0) return;
  e.preventDefault();
  open[open.length - 1]();
}

/** Rendered inside a dialog while it is open: Escape then calls `onEscape`. */
export function CloseOnEscape(props: { onEscape: () => void }) {
  const entry = () => props.onEscape();
  onMount(() => {
    open.push(entry);
    if (!listening) {
      document.addEventListener("keydown", onKeyDown);
      listening = true;
    }
  });
  onCleanup(() => {
    const at = open.lastIndexOf(entry);
    if (at >= 0) open.splice(at, 1);
  });
  return null;
}
