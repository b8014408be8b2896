// Keyboard shortcuts: Cmd on a Mac, Ctrl elsewhere.

export interface Shortcut {
  key: string;
  label: string;
  /** The route to open; absent for the overlay toggle. */
  path?: string;
}

export const SHORTCUTS: Shortcut[] = [
  { key: "1", label: "Go to Home", path: "/" },
  { key: "2", label: "Go to Insights", path: "/insights" },
  { key: "3", label: "Go to Listing Builder", path: "/listing-builder" },
  { key: "4", label: "Go to Settings", path: "/settings" },
  { key: "/", label: "Show shortcuts" },
];

export function isMacPlatform(platform: string = typeof navigator === "undefined" ? "" : navigator.platform): boolean {
  return platform.toUpperCase().includes("MAC");
}

export type ShortcutAction = { kind: "toggle" } | { kind: "close" } | { kind: "navigate"; path: string } | null;

/** The parts of a key press (a KeyboardEvent) that decide its shortcut. */
export interface KeyInput {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  /** Where the key went: the element that has the focus. */
  target: EventTarget | null;
}

/** Whether the key goes to a field the user types in, where digits are text, not shortcuts. */
function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (target instanceof HTMLElement && target.isContentEditable);
}

/** What a key press does; null leaves it to the page. */
export function shortcutFor(e: KeyInput, isMac: boolean, overlayOpen: boolean): ShortcutAction {
  const modifier = isMac ? e.metaKey : e.ctrlKey;
  if (modifier && e.key === "/") return { kind: "toggle" };
  if (e.key === "Escape" && overlayOpen) return { kind: "close" };
  if (isTypingTarget(e.target)) return null;
  if (!modifier) return null;
  for (const s of SHORTCUTS) {
    if (s.path !== undefined && s.key === e.key) return { kind: "navigate", path: s.path };
  }
  return null;
}
