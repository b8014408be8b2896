import { Show, createSignal, onMount } from "solid-js";
import type { UpdateInfo } from "../shell";

/**
 * Offers a newer version when the updater reports one. This build registers no updater, so
 * the check is refused and the banner stays hidden.
 */
export default function UpdateBanner() {
  const [update, setUpdate] = createSignal<UpdateInfo | null>(null);
  const [installing, setInstalling] = createSignal(false);
  const [skipped, setSkipped] = createSignal(false);

  onMount(async () => {
    try {
      const client = await import("./updateClient");
      setUpdate(await client.checkForUpdate());
    } catch {
      // No updater: nothing to offer.
    }
  });

  const install = async () => {
    setInstalling(true);
    try {
      const client = await import("./updateClient");
      const fresh = await client.checkForUpdate();
      if (fresh) await client.downloadAndInstallUpdate(fresh);
    } catch {
      // Failures stay quiet here; the button becomes usable again.
    }
    setInstalling(false);
  };

  return (
    <Show when={!skipped() && update()}>
      {(u) => (
        <div class="flex items-center justify-center gap-4 border-b border-accent/30 bg-accent-bg px-4 py-2 text-sm text-fg">
          <span>
            Update available: <strong>v{u().version}</strong>
          </span>
          <button
            type="button"
            disabled={installing()}
            onClick={install}
            class="rounded-md bg-emerald-600 px-3 py-1 text-xs font-medium text-white hover:bg-emerald-500 disabled:opacity-60"
          >
            {installing() ? "Installing..." : "Install Update"}
          </button>
          <button type="button" onClick={() => setSkipped(true)} class="text-xs text-fg-hint hover:text-fg">
            Skip
          </button>
        </div>
      )}
    </Show>
  );
}
