// The window reloads its page when the page's process ends under it (a graphics driver crash,
// the memory limit) and leaves the reason in window.__KAVREL_PAGE_RESTORED__ for the new page.
import toast from "solid-toast";

declare global {
  interface Window {
    __KAVREL_PAGE_RESTORED__?: unknown;
  }
}

/** What the user is told after such a reload; null when the page was not reloaded for it. */
export function restoreNotice(reason: unknown): string | null {
  if (reason === "memory-limit") return "The page ran out of memory and was reloaded. Unsaved changes may be lost.";
  if (typeof reason === "string" && reason !== "") return "The page stopped unexpectedly and was reloaded. Unsaved changes may be lost.";
  return null;
}

/** Shows the notice once, if the window left one for this page. */
export function announcePageRestore(): void {
  const reason = window.__KAVREL_PAGE_RESTORED__;
  delete window.__KAVREL_PAGE_RESTORED__;
  const text = restoreNotice(reason);
  if (text === null) return;
  document.documentElement.dataset.pageRestored = String(reason);
  toast.error(text, { duration: 10_000 });
}
