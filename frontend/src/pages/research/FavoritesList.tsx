// Saved keywords: loaded the first time their tab is shown, searchable, paged, removable one by
// one or in bulk, exported as CSV or JSON, and handed to the form for a new keyword scan.
import { For, Show, createMemo, createSignal } from "solid-js";
import toast from "solid-toast";
import {
  Button,
  ConfirmDialog,
  EmptyState,
  IconButton,
  LoadingState,
  ScoreBadge,
  SearchInput,
  TABLE_CLASSES,
  TableBody,
  TableCard,
  createDebouncedValue,
  downloadFile,
  languageName,
  utcDateStamp,
  PagedFooter,
  createPaged,
} from "../../components";
import { CloseIcon, SearchIcon } from "../../components/icons";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import {
  favoritesCsv,
  favoritesJson,
  filterFavorites,
  plural,
  prefillFromFavorites,
  rangeText,
  toggleFavoritesPage,
  type FavoriteEntry,
  type ScanPrefill,
} from "./logic";

const PAGE_SIZES = [10, 25, 50];

export function createFavoritesList(onStartScan: (prefill: ScanPrefill) => void) {
  const [favorites, setFavorites] = createSignal<FavoriteEntry[]>([]);
  const [loading, setLoading] = createSignal(false);
  const [loadedOnce, setLoadedOnce] = createSignal(false);
  const [search, setSearch, searchNow] = createDebouncedValue("", 300);
  const [selected, setSelected] = createSignal<Set<number>>(new Set());
  const [bulkConfirm, setBulkConfirm] = createSignal(false);

  /** Loads once per visit, the first time the tab shows. */
  const ensureLoaded = async () => {
    if (loadedOnce() || loading()) return;
    setLoading(true);
    try {
      const list = await invoke<FavoriteEntry[]>("cmd_get_favorites");
      setFavorites(Array.isArray(list) ? list : []);
    } catch (e) {
      toast.error(`Failed to load favorites: ${errorText(e)}`);
    } finally {
      setLoading(false);
      setLoadedOnce(true);
    }
  };

  const filtered = createMemo(() => filterFavorites(favorites(), search()));
  const paged = createPaged(() => filtered(), 25);
  const slice = paged.slice;
  const setPage = paged.setPage;
  const selectedRows = () => favorites().filter((f) => selected().has(f.id));

  const toggle = (id: number) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const removeOne = async (id: number) => {
    try {
      await invoke("cmd_delete_favorite", { id });
      setFavorites((list) => list.filter((f) => f.id !== id));
      setSelected((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
      toast.success("Favorite removed.");
    } catch (e) {
      toast.error(`Failed to delete: ${errorText(e)}`);
    }
  };

  const removeSelected = async () => {
    setBulkConfirm(false);
    const gone = new Set<number>();
    for (const id of selected()) {
      try {
        await invoke("cmd_delete_favorite", { id });
        gone.add(id);
      } catch {
        // Left in the list and out of the count.
      }
    }
    setFavorites((list) => list.filter((f) => !gone.has(f.id)));
    setSelected(new Set<number>());
    toast.success(`Removed ${plural(gone.size, "favorite", "favorites")}.`);
  };

  const exportAs = async (kind: "csv" | "json") => {
    const list = filtered();
    if (list.length === 0) {
      toast.error("No favorites to export.");
      return;
    }
    const name = `kavrel-favorites-${utcDateStamp()}.${kind}`;
    try {
      if (kind === "csv") await downloadFile(favoritesCsv(list), name, "text/csv");
      else await downloadFile(favoritesJson(list), name, "application/json");
      toast.success(`Exported ${plural(list.length, "favorite", "favorites")}.`);
    } catch (e) {
      toast.error(`Export failed: ${errorText(e)}`);
    }
  };

  function Toolbar() {
    const { t } = useI18n();
    return (
      <Show
        when={selected().size > 0}
        fallback={
          <Show when={favorites().length > 0}>
            <div class="flex items-center gap-2" data-favorites-toolbar>
              <Button size="sm" variant="secondary" onClick={() => onStartScan(prefillFromFavorites(filtered()))}>
                {t("research.startScan")}
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void exportAs("csv")}>
                CSV
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void exportAs("json")}>
                JSON
              </Button>
            </div>
          </Show>
        }
      >
        <div class="flex items-center gap-2 animate-fade-in" data-favorites-toolbar>
          <span class="text-xs font-medium text-fg-muted">{selected().size} selected</span>
          <Button size="sm" variant="secondary" onClick={() => onStartScan(prefillFromFavorites(selectedRows()))}>
            {t("research.startScan")}
          </Button>
          <Button size="sm" variant="danger" onClick={() => setBulkConfirm(true)}>
            {t("favorites.removeSelected")}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setSelected(new Set<number>())}>
            Clear
          </Button>
          <ConfirmDialog
            isOpen={bulkConfirm()}
            title="Remove Selected"
            message={`Are you sure you want to remove ${plural(selected().size, "selected favorite", "selected favorites")}? This action cannot be undone.`}
            confirmLabel={`Remove Selected ${selected().size}`}
            onConfirm={() => void removeSelected()}
            onCancel={() => setBulkConfirm(false)}
          />
        </div>
      </Show>
    );
  }

  function Body() {
    const { t } = useI18n();
    const pageIds = () => slice().rows.map((f) => f.id);
    const pageAllSelected = () => pageIds().length > 0 && pageIds().every((id) => selected().has(id));
    return (
      <div class="flex flex-col gap-3" data-favorites>
        <Show when={loadedOnce() && !loading()} fallback={<LoadingState message={t("common.loading")} />}>
          <Show
            when={favorites().length > 0}
            fallback={<EmptyState title={t("favorites.noFavorites")} description={t("favorites.noFavoritesHint")} />}
          >
            <SearchInput
              value={searchNow()}
              onInput={(v) => {
                setSearch(v);
                setPage(1);
              }}
              placeholder={t("favorites.searchPlaceholder")}
              class="w-full max-w-xs"
            />
            <Show when={filtered().length > 0} fallback={<EmptyState icon={<SearchIcon size={22} />} title={`No favorites match "${search()}"`} />}>
              <TableCard>
                <TableBody>
                  <thead>
                    <tr class={TABLE_CLASSES.headerRow}>
                      <th class={`${TABLE_CLASSES.th} w-10`}>
                        <input
                          type="checkbox"
                          aria-label="Select all on this page"
                          checked={pageAllSelected()}
                          onChange={() => setSelected(toggleFavoritesPage(selected(), pageIds()))}
                          class="h-4 w-4 cursor-pointer accent-emerald-500"
                        />
                      </th>
                      <th class={TABLE_CLASSES.th}>Keyword</th>
                      <th class={TABLE_CLASSES.th}>Language</th>
                      <th class={TABLE_CLASSES.th}>Score</th>
                      <th class={TABLE_CLASSES.th}>Store</th>
                      <th class={`${TABLE_CLASSES.th} text-right`}>Actions</th>
                    </tr>
                  </thead>
                  <tbody>
                    <For each={slice().rows}>
                      {(f) => (
                        <tr class={`${TABLE_CLASSES.tr} ${selected().has(f.id) ? "bg-accent-bg/40" : ""}`} data-favorite-row={f.id}>
                          <td class={TABLE_CLASSES.td}>
                            <input
                              type="checkbox"
                              aria-label="Select favorite"
                              checked={selected().has(f.id)}
                              onChange={() => toggle(f.id)}
                              class="h-4 w-4 cursor-pointer accent-emerald-500"
                            />
                          </td>
                          <td class={`${TABLE_CLASSES.td} font-medium text-fg`}>{f.keyword}</td>
                          <td class={TABLE_CLASSES.td}>
                            {languageName(f.language)}
                            <span class="ml-1.5 font-mono text-[10px] uppercase text-fg-faint">{f.language}</span>
                          </td>
                          <td class={TABLE_CLASSES.td}>
                            <Show when={f.score !== null && f.score !== undefined} fallback={<span class="text-fg-faint">—</span>}>
                              <ScoreBadge score={f.score ?? 0} size="sm" />
                            </Show>
                          </td>
                          <td class={TABLE_CLASSES.td}>{f.store ?? "—"}</td>
                          <td class={`${TABLE_CLASSES.td} text-right`}>
                            <IconButton icon={<CloseIcon size={14} />} title={t("common.delete")} variant="danger" onClick={() => void removeOne(f.id)} />
                          </td>
                        </tr>
                      )}
                    </For>
                  </tbody>
                </TableBody>
                <PagedFooter paged={paged} sizes={PAGE_SIZES}>
                  <span>{rangeText(slice(), "favorite", "favorites")}</span>
                </PagedFooter>
              </TableCard>
            </Show>
          </Show>
        </Show>
      </div>
    );
  }

  return { Toolbar, Body, ensureLoaded, count: () => favorites().length };
}
