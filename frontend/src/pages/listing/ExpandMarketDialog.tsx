import { For, Show, createMemo, createSignal } from "solid-js";
import toast from "solid-toast";
import { Button, FormField, LANGUAGES, Select, Spinner } from "../../components";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { SCAN_BUSY_TEXT, currentScanSession, finishScanSession, scanSession, tryBeginScanSession } from "../../stores/scanSession";
import { buildAiConfig, getCachedSettings } from "../../stores/settings";
import { Modal } from "./Modal";
import {
  expandLanguageChoices,
  parseTargetKeywords,
  resultStoreName,
  serializeTargetKeywords,
  type ListingStore,
  type StoreListing,
} from "./listingLogic";

type Mode = "quick" | "optimized";
type Phase = "form" | "translating" | "scanning" | "generating";

export const OPTIMIZED_KEYWORD_LIMIT = 10;

interface ScanOutcome {
  scan_id?: number;
  results?: { keyword?: string; translated_keyword?: string; opportunity_score?: number | null }[];
}

/**
 * The optimized expansion, composed from the scan and creation commands: the source listing's
 * brand and description are scanned in the target language on the source's store (into the
 * source's project), a listing is written by the AI from the project's keywords with the scan's
 * best keywords in its brief, and the new listing is then moved into the source's group and
 * stored, so it shows up as one more language of the same app.
 */
export async function expandOptimized(options: {
  sourceId: number;
  language: string;
  onPhase: (phase: Phase) => void;
  call?: <T>(command: string, args: Record<string, unknown>) => Promise<T>;
}): Promise<StoreListing> {
  const call = options.call ?? ((command, args) => invoke(command, args));
  const settings = getCachedSettings();
  const aiConfig = buildAiConfig(settings);
  const source = await call<StoreListing>("cmd_get_listing_by_id", { id: options.sourceId });
  const store: ListingStore = source.store === "google_play" ? "google_play" : "app_store";
  const brand = source.brand_name || source.app_name || "";
  const idea = [brand, source.description ?? ""].filter((s) => s !== "").join("\n\n");
  const projectId = source.project_id && source.project_id > 0 ? source.project_id : 0;

  // The window runs one scan at a time; this one must not take over a running scan's view.
  if (!tryBeginScanSession()) throw new Error(SCAN_BUSY_TEXT);
  const session = currentScanSession();
  options.onPhase("scanning");
  scanSession.setAppIdea(`Expand: ${brand}`);
  let outcome: ScanOutcome;
  try {
    outcome = await call<ScanOutcome>("cmd_start_poc_scan", {
      idea: idea || brand,
      languages: [options.language],
      aiConfig,
      maxKeywords: OPTIMIZED_KEYWORD_LIMIT,
      customKeywords: null,
      chromePath: settings.chromePath || null,
      headless: settings.headless,
      projectId: projectId > 0 ? projectId : null,
      store: resultStoreName(store),
    });
    finishScanSession(true, undefined, undefined, session);
  } catch (e) {
    finishScanSession(false, errorText(e), undefined, session);
    throw e;
  }
  if ((session === currentScanSession() && scanSession.stopped()) || outcome?.scan_id === 0) throw new Error("Scan stopped by user.");
  const scanned = [...(outcome?.results ?? [])]
    .sort((a, b) => (b.opportunity_score ?? 0) - (a.opportunity_score ?? 0))
    .map((r) => r.translated_keyword || r.keyword || "")
    .filter((k, i, all) => k !== "" && all.indexOf(k) === i)
    .slice(0, OPTIMIZED_KEYWORD_LIMIT);

  options.onPhase("generating");
  const brief = [source.description ?? "", scanned.length > 0 ? `Target keywords: ${scanned.join(", ")}` : ""].filter((s) => s !== "").join("\n\n");
  const created = await call<StoreListing>("cmd_create_listing_with_ai", {
    request: {
      app_name: brand,
      app_idea: source.description ?? "",
      app_url: source.app_url ?? "",
      store,
      language: options.language,
      project_id: projectId,
      screenshot_project_id: 0,
    },
    appInfo: brief,
    aiConfig,
  });
  const joined: StoreListing = {
    ...created,
    listing_group_id: source.listing_group_id && source.listing_group_id > 0 ? source.listing_group_id : source.id,
  };
  if (parseTargetKeywords(joined.target_keywords).length === 0 && scanned.length > 0) {
    joined.target_keywords = serializeTargetKeywords(scanned);
  }
  await call("cmd_save_listing", { listing: joined });
  return joined;
}

export function ExpandMarketDialog(props: {
  open: boolean;
  sourceId: number;
  store: ListingStore;
  language: string;
  projectId: number;
  existingLanguages: string[];
  onCreated: (id: number) => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const [target, setTarget] = createSignal("");
  const [mode, setMode] = createSignal<Mode>("quick");
  const [phase, setPhase] = createSignal<Phase>("form");

  const choices = createMemo(() => expandLanguageChoices(LANGUAGES, props.existingLanguages));

  const start = async () => {
    if (!target()) return void toast.error(t("expandMarket.selectLanguage"));
    const settings = getCachedSettings();
    if (!settings.apiBaseUrl) return void toast.error(t("expandMarket.configureAiFirst"));
    if (mode() === "optimized" && scanSession.running()) return void toast.error(SCAN_BUSY_TEXT);
    try {
      let id: number;
      if (mode() === "quick") {
        setPhase("translating");
        const created = await invoke<StoreListing>("cmd_expand_to_market_quick", {
          sourceListingId: props.sourceId,
          targetStore: props.store,
          targetLanguage: target(),
          aiConfig: buildAiConfig(settings),
        });
        id = created.id;
      } else {
        const created = await expandOptimized({ sourceId: props.sourceId, language: target(), onPhase: setPhase });
        id = created.id;
      }
      toast.success(t("expandMarket.listingCreated"));
      setPhase("form");
      props.onCreated(id);
    } catch (e) {
      toast.error(errorText(e));
      setPhase("form");
    }
  };

  const phaseText = () =>
    phase() === "translating"
      ? t("expandMarket.translating")
      : phase() === "scanning"
        ? t("expandMarket.scanning")
        : t("expandMarket.generating");

  const MODES = (): { id: Mode; title: string; text: string }[] => [
    { id: "quick", title: t("expandMarket.quickMode"), text: t("expandMarket.quickModeDescription") },
    { id: "optimized", title: t("expandMarket.optimizedMode"), text: t("expandMarket.optimizedModeDescription") },
  ];

  return (
    <Modal
      open={props.open}
      name="expand-market"
      onEscape={() => phase() === "form" && props.onCancel()}
      title={t("expandMarket.title")}
      subtitle={`${props.store === "google_play" ? "Google Play" : "App Store"} · ${t("expandMarket.addLanguage")}`}
      footer={
        <Show when={phase() === "form"}>
          <Button variant="secondary" onClick={() => props.onCancel()}>
            {t("common.cancel")}
          </Button>
          <Button disabled={!target() || (mode() === "optimized" && scanSession.running())} onClick={() => void start()}>
            <span data-action="expand-start">{t("expandMarket.start")}</span>
          </Button>
        </Show>
      }
    >
      <Show
        when={phase() === "form"}
        fallback={
          <div class="flex flex-col items-center gap-3 py-8 text-sm text-fg-secondary" data-expand-phase={phase()}>
            <Spinner size={24} />
            {phaseText()}
          </div>
        }
      >
        <div class="flex flex-col gap-4">
          <FormField label={t("expandMarket.targetLanguage")}>
            <div data-field="target-language">
              <Select value={target()} placeholder={t("expandMarket.selectLanguage")} options={choices().map((l) => ({ value: l.code, label: l.name }))} onChange={setTarget} />
            </div>
          </FormField>
          <FormField label={t("expandMarket.mode")}>
            <div class="flex flex-col gap-2">
              <For each={MODES()}>
                {(m) => (
                  <label
                    data-mode={m.id}
                    class={`flex cursor-pointer gap-3 rounded-xl border p-3 transition-colors ${
                      mode() === m.id ? "border-accent bg-accent-bg" : "border-edge hover:border-edge-hover"
                    }`}
                  >
                    <input type="radio" name="expand-mode" class="mt-1 accent-[var(--c-accent)]" checked={mode() === m.id} onChange={() => setMode(m.id)} />
                    <span>
                      <span class="block text-sm font-medium text-fg">{m.title}</span>
                      <span class="block text-xs leading-relaxed text-fg-hint">{m.text}</span>
                      <Show when={m.id === "optimized" && scanSession.running()}>
                        <span class="mt-1 block text-xs text-warn" data-scan-busy>
                          {SCAN_BUSY_TEXT}
                        </span>
                      </Show>
                    </span>
                  </label>
                )}
              </For>
            </div>
          </FormField>
        </div>
      </Show>
    </Modal>
  );
}
