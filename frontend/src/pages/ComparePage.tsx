import { useParams } from "@solidjs/router";
import { For, Show, createMemo, createSignal, onMount } from "solid-js";
import toast from "solid-toast";
import { LoadingState, PageHeader, TABLE_CLASSES, TableBody, TableCard, Tabs, languageName, PagedFooter, createPaged } from "../components";
import { DeltaBadge, ScoreBadge } from "../components/Widgets";
import { errorText, invoke } from "../shell";
import { CHANGE_LABEL, compareScans, compareTabs, type Change, type CompareResult } from "./compareRows";

const CHANGE_STYLE: Record<Change, string> = {
  added: "border-accent/30 bg-accent-bg text-accent",
  improved: "border-accent/30 bg-accent-bg text-accent",
  declined: "border-warn/30 bg-warn-bg text-warn",
  removed: "border-danger/30 bg-danger-bg text-danger",
  same: "border-edge bg-surface-hover text-fg-muted",
};

const PAGE_SIZES = [25, 50, 100];

export default function ComparePage() {
  const params = useParams();
  const idA = () => Number.parseInt(params.idA ?? "", 10);
  const idB = () => Number.parseInt(params.idB ?? "", 10);

  const [loading, setLoading] = createSignal(true);
  const [resultsA, setResultsA] = createSignal<CompareResult[]>([]);
  const [resultsB, setResultsB] = createSignal<CompareResult[]>([]);
  const [filter, setFilter] = createSignal<Change | "">("");

  onMount(async () => {
    try {
      const [a, b] = await Promise.all([
        invoke<CompareResult[]>("cmd_get_detailed_scan", { scanId: idA() }),
        invoke<CompareResult[]>("cmd_get_detailed_scan", { scanId: idB() }),
      ]);
      setResultsA(Array.isArray(a) ? a : []);
      setResultsB(Array.isArray(b) ? b : []);
    } catch (e) {
      toast.error(`Failed to load comparison: ${errorText(e)}`);
    } finally {
      setLoading(false);
    }
  });

  const comparison = createMemo(() => compareScans(resultsA(), resultsB()));
  const filtered = createMemo(() => (filter() ? comparison().rows.filter((r) => r.change === filter()) : comparison().rows));
  const paged = createPaged(() => filtered(), 25);
  const slice = paged.slice;
  const setPage = paged.setPage;

  const chooseTab = (id: string) => {
    setFilter(id as Change | "");
    setPage(1);
  };

  const overlap = () => (
    <div class="flex items-center gap-3 rounded-lg border border-edge bg-surface-card px-3 py-1.5 text-xs" data-compare-overlap>
      <span>
        <span class="font-mono font-semibold text-danger tabular-nums">{comparison().onlyA}</span>{" "}
        <span class="text-fg-hint">Only #{idA()}</span>
      </span>
      <span class="text-edge-strong">|</span>
      <span>
        <span class="font-mono font-semibold text-accent tabular-nums">{comparison().shared}</span> <span class="text-fg-hint">Shared</span>
      </span>
      <span class="text-edge-strong">|</span>
      <span>
        <span class="font-mono font-semibold text-violet tabular-nums">{comparison().onlyB}</span>{" "}
        <span class="text-fg-hint">Only #{idB()}</span>
      </span>
    </div>
  );

  return (
    <section class="flex h-full animate-fade-in flex-col" data-page="ComparePage">
      <PageHeader
        backHref="/"
        title={`Compare #${idA()} vs #${idB()}`}
        subtitle="Side-by-side keyword comparison between two scans."
        actions={<Show when={!loading()}>{overlap()}</Show>}
      />
      <div class="flex min-h-0 flex-1 flex-col gap-4 px-8 py-6">
        <Show when={!loading()} fallback={<LoadingState message="Loading comparison..." />}>
          <Tabs tabs={compareTabs(comparison())} active={filter()} onChange={chooseTab}>
            <div class="flex items-center gap-3 text-xs">
              <span>
                <span class="font-mono font-semibold text-accent tabular-nums">
                  {comparison().counts.added + comparison().counts.improved}
                </span>{" "}
                <span class="text-fg-hint">gained</span>
              </span>
              <span>
                <span class="font-mono font-semibold text-danger tabular-nums">
                  {comparison().counts.removed + comparison().counts.declined}
                </span>{" "}
                <span class="text-fg-hint">lost</span>
              </span>
              <span>
                <span class="font-mono font-semibold text-fg tabular-nums">{comparison().total}</span>{" "}
                <span class="text-fg-hint">total</span>
              </span>
            </div>
          </Tabs>
          <TableCard class="min-h-0 flex-1">
            <TableBody>
              <thead>
                <tr class={TABLE_CLASSES.headerRow}>
                  <th class={`${TABLE_CLASSES.th} w-28`}>Change</th>
                  <th class={TABLE_CLASSES.th}>Keyword</th>
                  <th class={TABLE_CLASSES.th}>Language</th>
                  <th class={TABLE_CLASSES.th}>Store</th>
                  <th class={`${TABLE_CLASSES.th} text-center`}>#{idA()}</th>
                  <th class={`${TABLE_CLASSES.th} text-center`}>#{idB()}</th>
                  <th class={`${TABLE_CLASSES.th} text-center`}>Delta</th>
                </tr>
              </thead>
              <tbody>
                <For each={slice().rows}>
                  {(row) => (
                    <tr class={TABLE_CLASSES.tr} data-change={row.change}>
                      <td class={TABLE_CLASSES.td}>
                        <span class={`inline-flex rounded-md border px-1.5 py-0.5 text-[11px] font-medium ${CHANGE_STYLE[row.change]}`}>
                          {CHANGE_LABEL[row.change]}
                        </span>
                      </td>
                      <td class={`${TABLE_CLASSES.td} font-medium text-fg`}>{row.keyword}</td>
                      <td class={TABLE_CLASSES.td}>{languageName(row.language)}</td>
                      <td class={`${TABLE_CLASSES.td} text-fg-hint`}>{row.store}</td>
                      <td class={`${TABLE_CLASSES.td} text-center`}>
                        <Show when={row.scoreA !== null} fallback={<span class="text-fg-faint">—</span>}>
                          <ScoreBadge score={row.scoreA as number} size="sm" />
                        </Show>
                      </td>
                      <td class={`${TABLE_CLASSES.td} text-center`}>
                        <Show when={row.scoreB !== null} fallback={<span class="text-fg-faint">—</span>}>
                          <ScoreBadge score={row.scoreB as number} size="sm" />
                        </Show>
                      </td>
                      <td class={`${TABLE_CLASSES.td} text-center`}>
                        <Show when={row.scoreA !== null && row.scoreB !== null} fallback={<span class="text-fg-faint">—</span>}>
                          <DeltaBadge delta={(row.scoreB as number) - (row.scoreA as number)} />
                        </Show>
                      </td>
                    </tr>
                  )}
                </For>
              </tbody>
            </TableBody>
            <PagedFooter paged={paged} sizes={PAGE_SIZES} selectClass="w-28">
              <span class="font-mono tabular-nums" data-compare-range>
                {filtered().length > 0 ? `${slice().first}–${slice().last} of ${filtered().length}` : "0 keywords"}
              </span>
            </PagedFooter>
          </TableCard>
        </Show>
      </div>
    </section>
  );
}
