// "/": the research form over the scan history and the saved keywords.
import { useLocation, useNavigate } from "@solidjs/router";
import { Show, createSignal, onMount } from "solid-js";
import { PageHeader, Tabs } from "../components";
import { useI18n } from "../i18n";
import { createFavoritesList } from "./research/FavoritesList";
import { createHistoryList } from "./research/HistoryList";
import { PREFILL_PARAMS, prefillFromQuery, type ScanPrefill } from "./research/logic";
import { ScanForm } from "./research/ScanForm";

export default function ResearchPage() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const [prefill, setPrefill] = createSignal<ScanPrefill | null>(null);
  const [tab, setTab] = createSignal<"scans" | "favorites">("scans");

  // A fresh object each time, so the same prefill twice still reaches the form.
  const fill = (p: ScanPrefill) => setPrefill({ ...p });
  const history = createHistoryList(fill);
  const favorites = createFavoritesList((p) => {
    fill(p);
    document.getElementById("main-content")?.scrollTo({ top: 0, behavior: "smooth" });
  });

  onMount(() => {
    const params = new URLSearchParams(location.search);
    if (!PREFILL_PARAMS.some((name) => params.has(name))) return;
    const p = prefillFromQuery(params);
    if (p) fill(p);
    for (const name of PREFILL_PARAMS) params.delete(name);
    const rest = params.toString();
    navigate(`${location.pathname}${rest ? `?${rest}` : ""}`, { replace: true });
  });

  const choose = (id: string) => {
    const next = id === "favorites" ? "favorites" : "scans";
    setTab(next);
    if (next === "favorites") void favorites.ensureLoaded();
  };

  return (
    <section class="animate-fade-in" data-page="ResearchPage">
      <PageHeader title={t("nav.research")} subtitle={t("research.subtitle")} />
      <div class="mx-auto flex max-w-6xl flex-col gap-8 px-8 py-6">
        <ScanForm prefill={prefill()} />
        <div class="flex flex-col gap-4">
          <Tabs
            tabs={[
              { id: "scans", label: t("history.title") },
              { id: "favorites", label: t("favorites.title"), count: favorites.count() > 0 ? favorites.count() : undefined },
            ]}
            active={tab()}
            onChange={choose}
          >
            <Show when={tab() === "scans"} fallback={<favorites.Toolbar />}>
              <history.Toolbar />
            </Show>
          </Tabs>
          <div hidden={tab() !== "scans"}>
            <history.Body />
          </div>
          <div hidden={tab() !== "favorites"}>
            <favorites.Body />
          </div>
        </div>
      </div>
    </section>
  );
}
