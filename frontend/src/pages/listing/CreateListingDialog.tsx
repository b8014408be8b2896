import { For, Show, createMemo, createSignal, onMount } from "solid-js";
import toast from "solid-toast";
import { Button, FormField, Select, Spinner, TextInput } from "../../components";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { loadProjects, projects } from "../../stores/projects";
import { buildAiConfig, getCachedSettings } from "../../stores/settings";
import { Modal } from "./Modal";
import {
  CREATE_LANGUAGES,
  keywordBand,
  scanChoices,
  scanKeywords,
  serializeTargetKeywords,
  storeFromUrl,
  type Band,
  type ListingStore,
  type ScanResultRow,
  type StoreListing,
} from "./listingLogic";

const LANG_KEYS: Record<string, string> = {
  en: "createListing.langEnglish",
  vi: "createListing.langVietnamese",
  ja: "createListing.langJapanese",
  ko: "createListing.langKorean",
  it: "createListing.langItalian",
  es: "createListing.langSpanish",
  fr: "createListing.langFrench",
  de: "createListing.langGerman",
  pt: "createListing.langPortuguese",
};

const BANDS: { band: Band; label: string; on: string }[] = [
  { band: "high", label: "High", on: "bg-green-bg text-green border-green/40" },
  { band: "medium", label: "Med", on: "bg-warn-bg text-warn border-warn/40" },
  { band: "low", label: "Low", on: "bg-danger-bg text-danger border-danger/40" },
];

export function CreateListingDialog(props: {
  prefillScanId: number;
  prefillProjectId: number;
  onCreated: (listing: StoreListing) => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const [brand, setBrand] = createSignal("");
  const [idea, setIdea] = createSignal("");
  const [url, setUrl] = createSignal("");
  const [store, setStore] = createSignal<ListingStore>("app_store");
  const [language, setLanguage] = createSignal("en");
  const [projectId, setProjectId] = createSignal(0);
  const [shotProjectId, setShotProjectId] = createSignal(0);
  const [shotProjects, setShotProjects] = createSignal<{ id: number; name: string }[]>([]);
  const [results, setResults] = createSignal<ScanResultRow[]>([]);
  const [removed, setRemoved] = createSignal<Set<string>>(new Set());
  const [creating, setCreating] = createSignal(false);
  const [loadingScan, setLoadingScan] = createSignal(false);
  const [moreOpen, setMoreOpen] = createSignal(false);
  const [expanded, setExpanded] = createSignal(false);
  const [status, setStatus] = createSignal("");

  onMount(async () => {
    await loadProjects().catch(() => undefined);
    setProjectId(props.prefillProjectId || projects()[0]?.id || 0);
    invoke<{ id: number; name: string }[]>("cmd_get_screenshot_projects")
      .then((list) => setShotProjects(Array.isArray(list) ? list : []))
      .catch(() => undefined);
    if (props.prefillScanId > 0) {
      setLoadingScan(true);
      try {
        const scan = await invoke<{ results?: ScanResultRow[] } | ScanResultRow[]>("cmd_get_detailed_scan", { scanId: props.prefillScanId });
        const rows = Array.isArray(scan) ? scan : (scan?.results ?? []);
        setResults(rows);
        const c = scanChoices(rows);
        if (c.firstLanguage) setLanguage(c.firstLanguage);
        if (c.firstStore) setStore(c.firstStore);
      } catch {
        setResults([]);
      } finally {
        setLoadingScan(false);
      }
    }
  });

  const choices = createMemo(() => scanChoices(results()));
  const languageOptions = createMemo(() => {
    const allowed = results().length > 0 ? choices().languages : [...CREATE_LANGUAGES];
    return allowed.map((code) => ({ value: code, label: t(LANG_KEYS[code]) }));
  });
  const storeOptions = createMemo(() => {
    const all: ListingStore[] = ["app_store", "google_play"];
    const allowed = results().length > 0 ? choices().stores : all;
    return allowed.map((s) => ({ value: s, label: s === "google_play" ? t("createListing.googlePlay") : t("createListing.appStore") }));
  });
  const keywords = createMemo(() => scanKeywords(results(), store(), language()));
  const kept = createMemo(() => keywords().filter((k) => !removed().has(k.keyword)));
  const removedList = createMemo(() => keywords().filter((k) => removed().has(k.keyword)));

  const toggle = (keyword: string) => {
    const next = new Set(removed());
    if (next.has(keyword)) next.delete(keyword);
    else next.add(keyword);
    setRemoved(next);
  };
  const toggleBand = (band: Band) => {
    const members = keywords().filter((k) => keywordBand(k.score) === band);
    const allRemoved = members.every((k) => removed().has(k.keyword));
    const next = new Set(removed());
    for (const k of members) {
      if (allRemoved) next.delete(k.keyword);
      else next.add(k.keyword);
    }
    setRemoved(next);
  };

  const create = async () => {
    const settings = getCachedSettings();
    if (!settings.apiBaseUrl) return void toast.error(t("createListing.configureAi"));
    const name = brand().trim();
    const appIdea = idea().trim();
    const address = url().trim();
    if (projectId() === 0 && appIdea === "" && address === "") {
      return void toast.error(t("createListing.needInput"));
    }
    if (name === "") return void toast.error(t("createListing.appNameRequired"));
    setCreating(true);
    try {
      let appInfo = "";
      if (address !== "") {
        setStatus(t("createListing.fetchingAppInfo"));
        try {
          appInfo = await invoke<string>("cmd_fetch_url_text", {
            url: address,
            chromePath: settings.chromePath || null,
            headless: settings.headless,
          });
        } catch {
          appInfo = `App URL: ${address}`;
        }
      }
      setStatus(t("createListing.aiGenerating"));
      const listing = await invoke<StoreListing>("cmd_create_listing_with_ai", {
        request: {
          app_name: name,
          app_idea: appIdea,
          app_url: address,
          store: store(),
          language: language(),
          project_id: projectId(),
          screenshot_project_id: shotProjectId(),
        },
        appInfo,
        aiConfig: buildAiConfig(settings),
      });
      const keep = kept().map((k) => k.keyword);
      if (keep.length > 0) {
        listing.target_keywords = serializeTargetKeywords(keep);
        await invoke("cmd_save_listing", { listing }).catch((e) => console.warn("saving target keywords failed:", errorText(e)));
      }
      toast.success(t("createListing.created"));
      props.onCreated(listing);
    } catch (e) {
      toast.error(`Failed to create listing: ${errorText(e)}`);
    } finally {
      setCreating(false);
      setStatus("");
    }
  };

  const close = () => {
    if (!creating()) props.onClose();
  };

  return (
    <Modal
      open
      name="create-listing"
      wide
      title={t("createListing.title")}
      subtitle={t("createListing.subtitle")}
      onBackdrop={close}
      footer={
        <>
          <Show when={status()}>
            <span class="mr-auto flex items-center gap-2 text-xs text-fg-hint" data-create-status>
              <Spinner size={14} /> {status()}
            </span>
          </Show>
          <Button variant="secondary" disabled={creating()} onClick={close}>
            {t("common.cancel")}
          </Button>
          <Button loading={creating()} disabled={creating()} onClick={() => void create()}>
            <span data-action="create-with-ai">{t("createListing.createWithAi")}</span>
          </Button>
        </>
      }
    >
      <div class="flex flex-col gap-4">
        <FormField label={t("listingDetail.brandName")}>
          <div data-field="brand">
            <TextInput value={brand()} onInput={setBrand} disabled={creating()} placeholder={t("listingDetail.brandNamePlaceholder")} autofocus />
          </div>
        </FormField>
        <FormField label={t("createListing.appIdea")} action={<span>{t("createListing.appIdeaHint")}</span>}>
          <div data-field="idea">
            <TextInput
              multiline
              rows={2}
              value={idea()}
              onInput={setIdea}
              disabled={creating()}
              placeholder={t("createListing.appIdeaPlaceholder")}
            />
          </div>
        </FormField>
        <div class="grid grid-cols-2 gap-3">
          <FormField label={t("createListing.store")}>
            <div data-field="store">
              <Select value={store()} options={storeOptions()} disabled={creating()} onChange={(v) => setStore(v as ListingStore)} />
            </div>
          </FormField>
          <FormField label={t("createListing.language")}>
            <div data-field="language">
              <Select value={language()} options={languageOptions()} disabled={creating()} onChange={setLanguage} />
            </div>
          </FormField>
        </div>

        <Show when={loadingScan()}>
          <p class="flex items-center gap-2 text-xs text-fg-hint">
            <Spinner size={14} /> Loading scan data...
          </p>
        </Show>

        <Show when={keywords().length > 0}>
          <div class="rounded-xl border border-edge bg-surface-input/40 p-3" data-scan-keywords>
            <div class="flex items-center justify-between gap-2">
              <button type="button" class="text-xs font-medium text-fg-secondary hover:text-fg" onClick={() => setExpanded(!expanded())}>
                {t("createListing.targetKeywords")} ({kept().length})
              </button>
              <div class="flex gap-1.5">
                <For each={BANDS}>
                  {(b) => {
                    const members = () => keywords().filter((k) => keywordBand(k.score) === b.band);
                    const keptCount = () => members().filter((k) => !removed().has(k.keyword)).length;
                    const on = () => members().length > 0 && keptCount() > 0;
                    return (
                      <button
                        type="button"
                        data-band={b.band}
                        data-band-on={on() ? "true" : "false"}
                        disabled={creating()}
                        class={`rounded-md border px-2 py-0.5 text-[11px] font-medium ${on() ? b.on : "border-edge text-fg-faint line-through"}`}
                        onClick={() => toggleBand(b.band)}
                      >
                        {b.label} {keptCount()}
                      </button>
                    );
                  }}
                </For>
              </div>
            </div>
            <div class="mt-2 flex flex-wrap gap-1.5">
              <Show
                when={expanded()}
                fallback={
                  <>
                    <For each={kept().slice(0, 8)}>{(k) => <span class="rounded-md bg-surface-hover px-2 py-0.5 text-xs text-fg-secondary">{k.keyword}</span>}</For>
                    <Show when={kept().length > 8}>
                      <span class="px-1 text-xs text-fg-hint">+{kept().length - 8}</span>
                    </Show>
                  </>
                }
              >
                <For each={kept()}>
                  {(k) => (
                    <span class="inline-flex items-center gap-1 rounded-md bg-surface-hover px-2 py-0.5 text-xs text-fg-secondary">
                      {k.keyword}
                      <button type="button" aria-label={t("listingDetail.remove")} class="text-fg-faint hover:text-danger" onClick={() => toggle(k.keyword)}>
                        ×
                      </button>
                    </span>
                  )}
                </For>
              </Show>
            </div>
            <Show when={expanded() && removedList().length > 0}>
              <div class="mt-2 flex flex-wrap items-center gap-1.5 text-xs">
                <span class="text-fg-hint">Removed:</span>
                <For each={removedList()}>
                  {(k) => (
                    <button type="button" class="text-fg-faint line-through hover:text-fg" onClick={() => toggle(k.keyword)}>
                      {k.keyword}
                    </button>
                  )}
                </For>
              </div>
            </Show>
          </div>
        </Show>

        <button type="button" class="self-start text-xs font-medium text-accent hover:underline" onClick={() => setMoreOpen(!moreOpen())}>
          {moreOpen() ? "− " : "+ "}
          {t("createListing.moreOptions")}
        </button>
        <Show when={moreOpen()}>
          <div class="flex flex-col gap-4">
            <FormField label={t("createListing.appUrl")} action={<span>{t("createListing.optional")}</span>}>
              <div data-field="url">
                <TextInput
                  value={url()}
                  disabled={creating()}
                  placeholder="https://apps.apple.com/app/id... or https://play.google.com/store/apps/details?id=..."
                  onInput={(v) => {
                    setUrl(v);
                    const s = storeFromUrl(v);
                    if (s) setStore(s);
                  }}
                />
              </div>
            </FormField>
            <FormField label={t("createListing.researchProject")}>
              <div data-field="project">
                <Select
                  value={String(projectId())}
                  disabled={creating()}
                  options={[{ value: "0", label: t("createListing.noProject") }, ...projects().map((p) => ({ value: String(p.id), label: p.name }))]}
                  onChange={(v) => setProjectId(Number(v) || 0)}
                />
              </div>
            </FormField>
            <FormField label={t("createListing.screenshotSet")}>
              <div data-field="screenshot-set">
                <Select
                  value={String(shotProjectId())}
                  disabled={creating()}
                  options={[{ value: "0", label: t("createListing.none") }, ...shotProjects().map((p) => ({ value: String(p.id), label: p.name }))]}
                  onChange={(v) => setShotProjectId(Number(v) || 0)}
                />
              </div>
            </FormField>
          </div>
        </Show>
      </div>
    </Modal>
  );
}
