import { For, Show, createEffect, createMemo, createSignal, on } from "solid-js";
import toast from "solid-toast";
import { Button, Spinner, TABLE_CLASSES, appStoreSearchUrl, localizeStoreUrl, playSearchUrl } from "../../components";
import { ChevronDownIcon } from "../../components/icons";
import { Pagination, SearchInput, StatRow } from "../../components/Widgets";
import { createDebouncedValue } from "../../components/widgetLogic";
import { format, useI18n } from "../../i18n";
import { errorText, invoke, openUrl } from "../../shell";

export interface KeywordGap {
  keyword: string;
  competitors: { name: string; url: string | null }[];
  is_yours: boolean;
}

const PAGE_SIZES = [15, 25, 50];

export function KeywordGapTab(props: {
  listingId: number;
  targetKeywordsText: string;
  store: string;
  language: string;
  onAddTargets: (keywords: string[]) => number;
  onGapCount: (n: number) => void;
}) {
  const { t } = useI18n();
  const [gaps, setGaps] = createSignal<KeywordGap[]>([]);
  const [loading, setLoading] = createSignal(false);
  const [loadedFor, setLoadedFor] = createSignal<number | null>(null);
  const [filter, setFilter] = createSignal<"all" | "gaps" | "yours">("gaps");
  const [debounced, setSearch, search] = createDebouncedValue("", 300);
  const [page, setPage] = createSignal(0);
  const [size, setSize] = createSignal(15);
  const [selection, setSelection] = createSignal<Set<string>>(new Set());
  const [open, setOpen] = createSignal<string | null>(null);
  let lastTargets: string | null = null;
  // The listing the page shows now: a reply for another one is dropped.
  let currentListing = props.listingId;
  createEffect(() => {
    currentListing = props.listingId;
  });

  createEffect(
    on([() => props.listingId, () => props.targetKeywordsText], ([id, targets]) => {
      if (loadedFor() === id && lastTargets === targets) return;
      lastTargets = targets;
      setLoading(true);
      invoke<KeywordGap[]>("cmd_get_keyword_gaps", { listingId: id })
        .then((rows) => {
          if (currentListing !== id) return;
          setGaps(Array.isArray(rows) ? rows : []);
          setLoadedFor(id);
          setSelection(new Set<string>());
          setPage(0);
        })
        .catch((e) => {
          if (currentListing === id) toast.error(errorText(e));
        })
        .finally(() => setLoading(false));
    }),
  );

  createEffect(() => props.onGapCount(gaps().filter((g) => !g.is_yours).length));

  const filtered = createMemo(() => {
    const q = debounced().toLowerCase();
    const rows = gaps().filter((g) => (filter() === "all" ? true : filter() === "gaps" ? !g.is_yours : g.is_yours));
    return rows.filter((g) => q === "" || g.keyword.toLowerCase().includes(q)).sort((a, b) => b.competitors.length - a.competitors.length);
  });
  const pageRows = createMemo(() => filtered().slice(page() * size(), (page() + 1) * size()));
  const totalPages = () => Math.max(1, Math.ceil(filtered().length / size()));
  const pageGapRows = () => pageRows().filter((g) => !g.is_yours);
  const allOnPage = () => pageGapRows().length > 0 && pageGapRows().every((g) => selection().has(g.keyword));

  const toggle = (k: string) => {
    const next = new Set(selection());
    if (next.has(k)) next.delete(k);
    else next.add(k);
    setSelection(next);
  };
  const togglePage = () => {
    const next = new Set(selection());
    for (const g of pageGapRows()) {
      if (allOnPage()) next.delete(g.keyword);
      else next.add(g.keyword);
    }
    setSelection(next);
  };
  const addSelected = () => {
    const chosen = [...selection()];
    const n = props.onAddTargets(chosen);
    setGaps(gaps().map((g) => (selection().has(g.keyword) ? { ...g, is_yours: true } : g)));
    setSelection(new Set<string>());
    toast.success(format(t("listingDetail.keywordGap.addedToTarget"), n));
  };
  const searchUrl = (k: string) => (props.store === "google_play" ? playSearchUrl(k, props.language) : appStoreSearchUrl(k, props.language));
  const counts = () => ({ all: gaps().length, gaps: gaps().filter((g) => !g.is_yours).length, yours: gaps().filter((g) => g.is_yours).length });

  return (
    <div data-keyword-gaps>
      <Show when={!loading()} fallback={<div class="flex justify-center py-16"><Spinner size={24} /></div>}>
        <Show
          when={gaps().length > 0 || loadedFor() !== props.listingId}
          fallback={<p class="py-16 text-center text-sm text-fg-hint">{t("listingDetail.keywordGap.noScanData")}</p>}
        >
          <div class="mb-3 flex flex-wrap items-center justify-between gap-3">
            <div class="flex gap-1 rounded-lg bg-surface-input p-1 text-xs">
              <For each={[["all", t("listingDetail.keywordGap.all")], ["gaps", t("listingDetail.keywordGap.gapsOnly")], ["yours", t("listingDetail.keywordGap.yours")]] as const}>
                {([id, label]) => (
                  <button
                    type="button"
                    data-gap-filter={id}
                    class={`rounded-md px-3 py-1 ${filter() === id ? "bg-surface-card font-medium text-fg shadow-sm" : "text-fg-hint hover:text-fg"}`}
                    onClick={() => {
                      setFilter(id);
                      setPage(0);
                    }}
                  >
                    {label} ({counts()[id]})
                  </button>
                )}
              </For>
            </div>
            <Show
              when={selection().size > 0}
              fallback={
                <StatRow
                  stats={[
                    { value: counts().yours, label: t("listingDetail.keywordGap.yourKeywords"), color: "emerald" },
                    { value: counts().gaps, label: t("listingDetail.keywordGap.gapsFound"), color: "red" },
                  ]}
                />
              }
            >
              <div class="flex items-center gap-3 text-xs text-fg-secondary">
                {selection().size} selected
                <Button size="sm" onClick={addSelected}>
                  {t("listingDetail.keywordGap.addToTarget")}
                </Button>
              </div>
            </Show>
          </div>
          <SearchInput
            size="sm"
            class="mb-3 max-w-xs"
            value={search()}
            placeholder="Search keywords..."
            onInput={(v) => {
              setSearch(v);
              setPage(0);
            }}
          />
          <div class="overflow-hidden rounded-xl border border-edge bg-surface-card">
            <table class="w-full">
              <thead >
                <tr class={TABLE_CLASSES.headerRow}>
                  <th class={`${TABLE_CLASSES.th} w-8`}>
                    <input type="checkbox" aria-label="Select all on page" title="Select all on page" checked={allOnPage()} onChange={togglePage} />
                  </th>
                  <th class={TABLE_CLASSES.th}>Source</th>
                  <th class={TABLE_CLASSES.th}>Keyword</th>
                  <th class={TABLE_CLASSES.th}>Used by</th>
                </tr>
              </thead>
              <tbody>
                <For each={pageRows()}>
                  {(g) => (
                    <>
                      <tr class={`${TABLE_CLASSES.tr} cursor-pointer`} data-gap-row={g.keyword} onClick={() => setOpen(open() === g.keyword ? null : g.keyword)}>
                        <td class={TABLE_CLASSES.td} onClick={(e) => e.stopPropagation()}>
                          <Show when={!g.is_yours}>
                            <input type="checkbox" checked={selection().has(g.keyword)} onChange={() => toggle(g.keyword)} />
                          </Show>
                        </td>
                        <td class={TABLE_CLASSES.td}>
                          <span class={`rounded px-1.5 py-0.5 text-[10px] font-bold ${g.is_yours ? "bg-green-bg text-green" : "bg-danger-bg text-danger"}`}>{g.is_yours ? t("listingDetail.keywordGap.you") : t("listingDetail.keywordGap.gap")}</span>
                        </td>
                        <td class={TABLE_CLASSES.td}>
                          <span class="inline-flex items-center gap-1.5">
                            <span class={`transition-transform ${open() === g.keyword ? "" : "-rotate-90"}`}>
                              <ChevronDownIcon size={12} />
                            </span>
                            <button
                              type="button"
                              class="text-fg hover:text-link hover:underline"
                              onClick={(e) => {
                                e.stopPropagation();
                                void openUrl(searchUrl(g.keyword)).catch(() => undefined);
                              }}
                            >
                              {g.keyword}
                            </button>
                          </span>
                        </td>
                        <td class={`${TABLE_CLASSES.td} text-xs text-fg-hint`}>
                          {g.competitors.slice(0, 2).map((c) => c.name).join(", ")}
                          {g.competitors.length > 2 ? ` +${g.competitors.length - 2}` : ""}
                        </td>
                      </tr>
                      <Show when={open() === g.keyword}>
                        <tr>
                          <td colspan={4} class="bg-surface-input/40 px-6 py-3">
                            <p class="mb-2 text-xs text-fg-hint">
                              Competitors using <span class="text-fg">"{g.keyword}"</span>
                            </p>
                            <div class="flex flex-wrap gap-1.5">
                              <For each={g.competitors}>
                                {(c) => (
                                  <Show when={c.url} fallback={<span class="rounded-md bg-surface-hover px-2 py-0.5 text-xs">{c.name}</span>}>
                                    {(url) => (
                                      <button
                                        type="button"
                                        class="rounded-md bg-surface-hover px-2 py-0.5 text-xs text-link hover:underline"
                                        onClick={() => void openUrl(localizeStoreUrl(url(), props.language)).catch(() => undefined)}
                                      >
                                        {c.name}
                                      </button>
                                    )}
                                  </Show>
                                )}
                              </For>
                              <Show when={!g.is_yours && !selection().has(g.keyword)}>
                                <button type="button" class="rounded-md border border-accent/40 px-2 py-0.5 text-xs text-accent" onClick={() => toggle(g.keyword)}>
                                  + Add to Target
                                </button>
                              </Show>
                            </div>
                          </td>
                        </tr>
                      </Show>
                    </>
                  )}
                </For>
              </tbody>
            </table>
            <div class="flex items-center justify-between gap-3 border-t border-edge-subtle px-4 py-2 text-xs text-fg-hint">
              <span>
                {filtered().length === 0
                  ? t("common.noResults")
                  : `${page() * size() + 1}–${Math.min((page() + 1) * size(), filtered().length)} of ${filtered().length}`}
              </span>
              <div class="flex items-center gap-3">
                <select
                  class="rounded-md border border-edge bg-surface-input px-1.5 py-0.5"
                  value={size()}
                  onChange={(e) => {
                    setSize(Number(e.currentTarget.value));
                    setPage(0);
                  }}
                >
                  <For each={PAGE_SIZES}>{(s) => <option value={s}>{s} / page</option>}</For>
                </select>
                <Pagination currentPage={page() + 1} totalPages={totalPages()} onPageChange={(p) => setPage(p - 1)} />
              </div>
            </div>
          </div>
        </Show>
      </Show>
    </div>
  );
}
