import { useNavigate, useParams } from "@solidjs/router";
import { For, Show, createEffect, createMemo, createSignal, on, onCleanup, type JSX } from "solid-js";
import toast from "solid-toast";
import { Button, ConfirmDialog, FormField, IconButton, LoadingState, PageHeader, Select, Tabs, TextInput } from "../components";
import { CheckIcon, ImageIcon } from "../components/icons";
import { format, useI18n } from "../i18n";
import { errorText, invoke, saveDownload, writeClipboardText } from "../shell";
import type { ImageCache } from "../slides/canvasEngine";
import { SlideQuickEditor } from "../slides/editor/SlideQuickEditor";
import { pageImageCache } from "../slides/imageCache";
import type { Slide } from "../slides/model";
import { SCAN_BUSY_TEXT, currentScanSession, finishScanSession, scanSession, tryBeginScanSession } from "../stores/scanSession";
import { buildAiConfig, getCachedSettings } from "../stores/settings";
import { ExpandMarketDialog } from "./listing/ExpandMarketDialog";
import { KeywordGapTab } from "./listing/KeywordGapTab";
import { Modal } from "./listing/Modal";
import { PublishDialog, StoreUrlDialog } from "./listing/PublishDialogs";
import {
  EXPORT_SIZES,
  EXPORT_SIZE_KEYS,
  FIELD_LIMITS,
  counterTone,
  coverageTone,
  exportCount,
  exportFileName,
  exportSizeKeys,
  extractAppId,
  fieldLength,
  heightForWidth,
  keywordCoverage,
  mapReplyToFields,
  normalizeListingStore,
  parseSlides,
  parseTargetKeywords,
  publishStoreKey,
  replyValueForField,
  resultStoreName,
  scanIdeaHref,
  scoreTone,
  serializeTargetKeywords,
  splitKeywords,
  widthForHeight,
  type ExportSizeKey,
  type ListingField,
  type StoreListing,
} from "./listing/listingLogic";
import { dataUrlBlob, drawSlide, loadSlideImages } from "./listing/slideImages";

const ALL = "__all__";
const WRITE_BACK_MS = 800;

interface FieldSpec {
  field: ListingField;
  label: string;
  placeholder: string;
  rows?: number;
  hint?: string;
}

const TONE_CLASS = { neutral: "text-fg-faint", warn: "text-warn", danger: "text-danger" } as const;
const BAR_CLASS = { green: "bg-green", amber: "bg-warn", red: "bg-danger" } as const;
const LABEL_CLASS = { green: "bg-green-bg text-green", amber: "bg-warn-bg text-warn", red: "bg-danger-bg text-danger" } as const;

function CopyIcon() {
  return (
    <svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <rect x="9" y="9" width="13" height="13" rx="2" />
      <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
    </svg>
  );
}

function SparkIcon(props: { spin?: boolean }) {
  return (
    <svg class={props.spin ? "animate-spin" : ""} width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M21 12a9 9 0 1 1-3-6.7L21 8M21 3v5h-5" />
    </svg>
  );
}

function Card(props: { title: string; action?: JSX.Element; children: JSX.Element; name?: string }) {
  return (
    <section class="rounded-xl border border-edge bg-surface-card p-5" data-card={props.name}>
      <div class="mb-4 flex items-center justify-between gap-2">
        <h2 class="text-sm font-semibold text-fg">{props.title}</h2>
        {props.action}
      </div>
      {props.children}
    </section>
  );
}

export default function ListingDetailPage() {
  const { t } = useI18n();
  const params = useParams();
  const navigate = useNavigate();

  const [listing, setListing] = createSignal<StoreListing | null>(null);
  const [loading, setLoading] = createSignal(true);
  const [saving, setSaving] = createSignal(false);
  const [regenerating, setRegenerating] = createSignal<Set<string>>(new Set());
  const [slides, setSlidesSignal] = createSignal<Slide[]>([]);
  const [thumbnails, setThumbnails] = createSignal<string[]>([]);
  const [selectedSlide, setSelectedSlide] = createSignal<number | null>(null);
  const [slidePreview, setSlidePreview] = createSignal("");
  const [exportOpen, setExportOpen] = createSignal(false);
  const [exporting, setExporting] = createSignal(false);
  const [exportSize, setExportSize] = createSignal<ExportSizeKey | "all">("iphone65");
  const [exportPreviews, setExportPreviews] = createSignal<string[]>([]);
  const [shotTextsBusy, setShotTextsBusy] = createSignal(false);
  const [scoresBusy, setScoresBusy] = createSignal(false);
  const [storeUrlOpen, setStoreUrlOpen] = createSignal(false);
  const [publishOpen, setPublishOpen] = createSignal(false);
  const [expandOpen, setExpandOpen] = createSignal(false);
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [siblings, setSiblings] = createSignal<{ id: number; language: string }[]>([]);
  const [scores, setScores] = createSignal<{ keyword: string; score: number }[]>([]);
  const [tab, setTab] = createSignal<"listing" | "keywords">("listing");
  const [shotProjects, setShotProjects] = createSignal<{ id: number; name: string; thumbnail?: string }[]>([]);
  const [pickerOpen, setPickerOpen] = createSignal(false);
  const [picked, setPicked] = createSignal<number | null>(null);
  const [pendingProject, setPendingProject] = createSignal<number | null>(null);
  const [credentials, setCredentials] = createSignal({ play_store_configured: false, apple_store_configured: false });
  const [publishAppId, setPublishAppId] = createSignal("");
  const [gapCount, setGapCount] = createSignal(0);

  // Memos, so that an edit (a new listing object) does not rebuild the field editors under the
  // user's cursor: they change only when the store itself does.
  const store = createMemo(() => normalizeListingStore(listing()?.store));
  const language = () => listing()?.language || "en";
  const projectId = () => Number(listing()?.project_id ?? 0);
  const targets = createMemo(() => parseTargetKeywords(listing()?.target_keywords));
  const coverage = createMemo(() => (listing() ? keywordCoverage(listing()!, targets()) : null));

  const update = (patch: Partial<StoreListing>) => {
    const l = listing();
    if (l) setListing({ ...l, ...patch });
  };
  const setTargets = (list: string[]) => update({ target_keywords: serializeTargetKeywords(list) });

  // ---- loading ---------------------------------------------------------------------------

  const loadScores = (l: StoreListing) => {
    if (!(Number(l.project_id ?? 0) > 0)) return setScores([]);
    invoke<{ keyword: string; score: number }[]>("cmd_get_project_keywords_with_scores", {
      projectId: l.project_id,
      store: resultStoreName(l.store),
      language: l.language || "en",
      limit: 50,
    })
      .then((rows) => setScores(Array.isArray(rows) ? rows : []))
      .catch(() => undefined);
  };

  createEffect(
    on(
      () => params.id,
      async (raw) => {
        const id = Number.parseInt(raw ?? "", 10);
        if (!id) {
          toast.error(t("listingDetail.invalidId"));
          navigate("/listings");
          return;
        }
        setSelectedSlide(null);
        setSlidePreview("");
        setMenuOpen(false);
        try {
          const l = await invoke<StoreListing>("cmd_get_listing_by_id", { id });
          setListing(l);
          setSlides(parseSlides(l.screenshots_json || "[]"), false);
          loadScores(l);
          if (Number(l.listing_group_id ?? 0) > 0) {
            invoke<{ id: number; language: string }[]>("cmd_get_listing_siblings", { listingGroupId: l.listing_group_id })
              .then((rows) => setSiblings(Array.isArray(rows) ? rows.map((r) => ({ id: r.id, language: r.language })) : []))
              .catch(() => undefined);
          } else {
            setSiblings([]);
          }
        } catch (e) {
          toast.error(`${t("listingDetail.notFound")}: ${errorText(e)}`);
          navigate("/listings");
        } finally {
          setLoading(false);
        }
        invoke<{ play_store_configured: boolean; apple_store_configured: boolean }>("cmd_get_store_credential_status")
          .then((c) => c && setCredentials(c))
          .catch(() => undefined);
        invoke<{ id: number; name: string; thumbnail?: string }[]>("cmd_get_screenshot_projects")
          .then((rows) => setShotProjects(Array.isArray(rows) ? rows : []))
          .catch(() => undefined);
      },
    ),
  );

  // ---- slides: pictures and write-back ---------------------------------------------------

  let writeBack: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => writeBack !== undefined && clearTimeout(writeBack));
  function setSlides(next: Slide[], changed = true) {
    setSlidesSignal(next);
    if (!changed) return;
    if (writeBack !== undefined) clearTimeout(writeBack);
    writeBack = setTimeout(() => {
      writeBack = undefined;
      update({ screenshots_json: JSON.stringify(slides()) });
    }, WRITE_BACK_MS);
  }

  let drawRun = 0;
  createEffect(
    on(slides, async (list) => {
      const run = ++drawRun;
      await loadSlideImages(list, pageImageCache, false);
      if (run !== drawRun) return;
      try {
        setThumbnails(list.map((s) => drawSlide(s, 180, 390, pageImageCache)));
      } catch {
        setThumbnails([]);
      }
      drawPreview();
    }),
  );
  function drawPreview() {
    const i = selectedSlide();
    const s = i === null ? undefined : slides()[i];
    if (!s) return setSlidePreview("");
    try {
      setSlidePreview(drawSlide(s, 560, heightForWidth(s, 560), pageImageCache));
    } catch {
      setSlidePreview("");
    }
  }
  createEffect(on(selectedSlide, drawPreview, { defer: true }));

  // ---- field editing, copy and AI --------------------------------------------------------

  const copy = async (field: ListingField) => {
    const text = (listing()?.[field] as string | undefined) ?? "";
    if (text === "") return void toast.error(t("listingDetail.nothingToCopy"));
    try {
      await writeClipboardText(text);
      toast.success(t("listingDetail.copiedToClipboard"));
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  const busy = (field: string) => regenerating().has(field) || regenerating().has(ALL);

  const regenerate = async (field: ListingField | null) => {
    const l = listing();
    if (!l) return;
    const settings = getCachedSettings();
    if (!settings.apiBaseUrl) return void toast.error(t("createListing.configureAi"));
    const marker = field ?? ALL;
    setRegenerating(new Set([...regenerating(), marker]));
    try {
      let keywords = targets();
      if (keywords.length === 0 && projectId() > 0) {
        keywords = await invoke<string[]>("cmd_get_project_keywords", {
          projectId: projectId(),
          language: language(),
          store: resultStoreName(l.store),
          limit: 20,
        })
          .then((r) => (Array.isArray(r) ? r.map((k) => (typeof k === "string" ? k : String((k as { keyword?: string }).keyword ?? ""))).filter((k) => k !== "") : []))
          .catch(() => []);
      }
      if (keywords.length === 0) keywords = splitKeywords(l.keywords || l.app_name);
      if (keywords.length === 0) return void toast.error(t("listingDetail.noKeywordsFound"));
      const name = l.brand_name || l.app_name || "";
      const request: Record<string, unknown> = {
        keywords,
        language: language(),
        tone: "professional",
        store: l.store || "app_store",
        app_name: name,
        app_info: l.description || name || "",
      };
      if (field) request.field = field;
      const reply = await invoke<Record<string, unknown>>("cmd_generate_listing", { request, aiConfig: buildAiConfig(settings) });
      const current = listing();
      if (!current || current.id !== l.id) return;
      if (field) {
        const value = replyValueForField(reply ?? {}, store(), field);
        if (value === null) return void toast.error(t("listingDetail.aiNoData"));
        update({ [field]: value });
        toast.success(format(t("listingDetail.regeneratedField"), field.replaceAll("_", " ")));
      } else {
        update(mapReplyToFields(reply ?? {}, store()));
        toast.success(t("listingDetail.regeneratedAll"));
      }
    } catch (e) {
      toast.error(`${t("listingDetail.regenerationFailed")}: ${errorText(e)}`);
    } finally {
      const next = new Set(regenerating());
      next.delete(marker);
      setRegenerating(next);
    }
  };

  const save = async () => {
    const l = listing();
    if (!l) return;
    if (writeBack !== undefined) {
      clearTimeout(writeBack);
      writeBack = undefined;
      update({ screenshots_json: JSON.stringify(slides()) });
    }
    setSaving(true);
    try {
      await invoke("cmd_save_listing", { listing: listing() });
      toast.success(t("listingDetail.listingSaved"));
    } catch (e) {
      toast.error(`${t("listingDetail.saveFailed")}: ${errorText(e)}`);
    } finally {
      setSaving(false);
    }
  };

  // ---- coverage and scores ---------------------------------------------------------------

  const refreshScores = async () => {
    const l = listing();
    if (!l || targets().length === 0) return;
    // A refresh is a scan of the target keywords; the window runs one scan at a time, and
    // this one must not take over a running scan's view.
    if (!tryBeginScanSession()) return void toast.error(SCAN_BUSY_TEXT);
    const session = currentScanSession();
    const settings = getCachedSettings();
    setScoresBusy(true);
    scanSession.setAppIdea(`Refresh: ${l.app_name ?? ""}`);
    try {
      await invoke("cmd_start_poc_scan", {
        idea: l.app_name ?? "",
        languages: [language()],
        aiConfig: buildAiConfig(settings),
        maxKeywords: targets().length,
        customKeywords: targets(),
        chromePath: settings.chromePath || null,
        headless: settings.headless,
        projectId: projectId() > 0 ? projectId() : null,
        store: resultStoreName(l.store),
      });
      finishScanSession(true, undefined, undefined, session);
      loadScores(l);
      // A stop from the scan page ends the refresh early: not every score is new.
      if (session === currentScanSession() && scanSession.status() === "stopped") toast("Scan stopped: only the keywords scanned before the stop have new scores.");
      else toast.success(t("listingDetail.scoresRefreshed"));
    } catch (e) {
      finishScanSession(false, errorText(e), undefined, session);
      toast.error(errorText(e));
    } finally {
      setScoresBusy(false);
    }
  };
  const scoreOf = (k: string) => scores().find((s) => s.keyword.toLowerCase() === k.toLowerCase())?.score;

  // ---- screenshots card ------------------------------------------------------------------

  const regenerateShotTexts = async () => {
    const l = listing();
    if (!l || slides().length === 0) return;
    const settings = getCachedSettings();
    if (!settings.apiBaseUrl) return void toast.error(t("createListing.configureAi"));
    setShotTextsBusy(true);
    try {
      const reply = await invoke<string>("cmd_regenerate_screenshot_texts", {
        slidesJson: JSON.stringify(slides()),
        appName: l.app_name ?? "",
        subtitle: l.subtitle || l.short_description || "",
        keywords: splitKeywords(l.keywords || l.app_name),
        language: language(),
        aiConfig: buildAiConfig(settings),
      });
      setSlides(parseSlides(typeof reply === "string" ? reply : JSON.stringify(reply)));
      toast.success(t("listingDetail.regeneratedScreenshotText"));
    } catch (e) {
      toast.error(`${t("listingDetail.screenshotRegenerationFailed")}: ${errorText(e)}`);
    } finally {
      setShotTextsBusy(false);
    }
  };

  const chooseTemplate = () => {
    const id = picked();
    if (id === null) return;
    if (slides().length > 0) setPendingProject(id);
    else void applyTemplate(id);
  };
  const applyTemplate = async (id: number) => {
    setPendingProject(null);
    setPickerOpen(false);
    setPicked(null);
    try {
      const p = await invoke<{ id: number; slides_json?: string; image_assets?: string }>("cmd_get_screenshot_project", { id });
      setSlides(parseSlides(p.slides_json || "[]"));
      update({ screenshot_project_id: p.id, image_assets: p.image_assets || "{}" });
      setSelectedSlide(null);
      toast.success(t("listingDetail.templatePicker.applied"));
    } catch (e) {
      toast.error(format(t("listingDetail.templatePicker.failed"), errorText(e)));
    }
  };

  // ---- export ----------------------------------------------------------------------------

  createEffect(
    on([exportOpen, exportSize, slides], async ([open, size, list]) => {
      if (!open || size === "all") return setExportPreviews([]);
      const dims = EXPORT_SIZES[size];
      await loadSlideImages(list, pageImageCache, true);
      try {
        setExportPreviews(list.map((s) => drawSlide(s, widthForHeight(dims, 128) * 2, 256, pageImageCache)));
      } catch {
        setExportPreviews([]);
      }
    }),
  );

  const runExport = async () => {
    setExporting(true);
    try {
      const cache: ImageCache = new Map();
      await loadSlideImages(slides(), cache, true);
      const keys = exportSizeKeys(exportSize());
      let written = 0;
      for (let i = 0; i < slides().length; i++) {
        for (const key of keys) {
          const size = EXPORT_SIZES[key];
          const url = drawSlide(slides()[i], size.width, size.height, cache);
          await saveDownload(dataUrlBlob(url), exportFileName(i + 1, size, keys.length > 1));
          written++;
          await new Promise((r) => setTimeout(r, 200));
        }
      }
      toast.success(format(t("listingDetail.exportedScreenshots"), written));
      setExportOpen(false);
    } catch (e) {
      toast.error(`${t("listingDetail.exportFailed")}: ${errorText(e)}`);
    } finally {
      setExporting(false);
    }
  };

  // ---- publishing ------------------------------------------------------------------------

  const credentialsReady = () => (store() === "google_play" ? credentials().play_store_configured : credentials().apple_store_configured);
  const startPublish = () => {
    const id = extractAppId(listing()?.app_url, publishStoreKey(store()));
    if (id === "") return setStoreUrlOpen(true);
    setPublishAppId(id);
    setPublishOpen(true);
  };

  // ---- view ------------------------------------------------------------------------------

  const fieldSpecs = createMemo((): FieldSpec[] =>
    store() === "google_play"
      ? [
          { field: "app_name", label: t("listingDetail.googlePlay.appTitle"), placeholder: t("listingDetail.googlePlay.appTitlePlaceholder") },
          { field: "short_description", label: t("listingDetail.googlePlay.shortDescription"), placeholder: t("listingDetail.googlePlay.shortDescriptionPlaceholder"), rows: 2 },
          {
            field: "description",
            label: t("listingDetail.googlePlay.fullDescription"),
            placeholder: t("listingDetail.googlePlay.fullDescriptionPlaceholder"),
            rows: 8,
            hint: t("listingDetail.googlePlay.descriptionHint"),
          },
        ]
      : [
          { field: "app_name", label: t("listingDetail.appStore.appName"), placeholder: t("listingDetail.appStore.appNamePlaceholder") },
          { field: "subtitle", label: t("listingDetail.appStore.subtitle"), placeholder: t("listingDetail.appStore.subtitlePlaceholder") },
          {
            field: "keywords",
            label: t("listingDetail.appStore.keywords"),
            placeholder: t("listingDetail.appStore.keywordsPlaceholder"),
            hint: t("listingDetail.appStore.keywordsHint"),
          },
          { field: "promotional_text", label: t("listingDetail.appStore.promotionalText"), placeholder: t("listingDetail.appStore.promotionalTextPlaceholder"), rows: 2 },
          { field: "description", label: t("listingDetail.appStore.description"), placeholder: t("listingDetail.appStore.descriptionPlaceholder"), rows: 8 },
          { field: "whats_new", label: t("listingDetail.appStore.whatsNew"), placeholder: t("listingDetail.appStore.whatsNewPlaceholder"), rows: 4 },
        ],
  );

  const FieldEditor = (spec: FieldSpec) => {
    const value = () => (listing()?.[spec.field] as string | undefined) ?? "";
    const limit = () => FIELD_LIMITS[store()][spec.field] ?? 0;
    const len = () => fieldLength(value());
    return (
      <div class="flex flex-col gap-1.5" data-field={spec.field}>
        <div class="flex items-center justify-between gap-2">
          <span class="text-xs font-medium text-fg-tertiary">{spec.label}</span>
          <div class="flex items-center gap-1">
            <span class={`font-mono text-[11px] tabular-nums ${TONE_CLASS[counterTone(len(), limit())]}`} data-counter={counterTone(len(), limit())}>
              {len()}/{limit()}
            </span>
            <IconButton icon={<CopyIcon />} title={t("listingDetail.copyToClipboard")} onClick={() => void copy(spec.field)} />
            <IconButton
              icon={<SparkIcon spin={busy(spec.field)} />}
              title={t("listingDetail.regenerateWithAi")}
              disabled={busy(spec.field)}
              onClick={() => void regenerate(spec.field)}
            />
          </div>
        </div>
        <TextInput value={value()} multiline={!!spec.rows} rows={spec.rows} placeholder={spec.placeholder} onInput={(v) => update({ [spec.field]: v })} />
        <Show when={spec.hint}>
          <p class="text-[11px] text-fg-faint">{spec.hint}</p>
        </Show>
      </div>
    );
  };

  const storeName = () => (store() === "google_play" ? "Google Play" : "App Store");

  return (
    <div data-page="ListingDetailPage" class="min-h-full" onClick={() => setMenuOpen(false)}>
      <Show when={!loading()} fallback={<LoadingState message={t("listingDetail.loadingListing")} />}>
        <Show when={listing()}>
          {(l) => (
            <>
              <PageHeader
                backHref="/listings"
                title={`#${l().id} ${l().app_name || t("listingDetail.untitled")}`}
                subtitle={`${storeName()} · ${language().toUpperCase()}${l().app_url ? ` · ${l().app_url}` : ""}`}
                actions={
                  <div class="flex items-center gap-2">
                    <Button variant="secondary" loading={saving()} disabled={saving()} onClick={() => void save()}>
                      <span data-action="save">{t("common.save")}</span>
                    </Button>
                    <Button
                      variant="secondary"
                      disabled={!credentialsReady()}
                      title={credentialsReady() ? undefined : t("listingDetail.configureCredentialsFirst")}
                      onClick={startPublish}
                    >
                      <span data-action="publish">{store() === "google_play" ? t("listingDetail.publishToPlayStore") : t("listingDetail.publishToAppStore")}</span>
                    </Button>
                    <Button onClick={() => setExpandOpen(true)}>
                      <span data-action="expand">{t("expandMarket.expandButton")}</span>
                    </Button>
                    <div class="relative" onClick={(e) => e.stopPropagation()}>
                      <IconButton icon={<span class="px-0.5 text-base leading-none">⋯</span>} title="More" onClick={() => setMenuOpen(!menuOpen())} />
                      <Show when={menuOpen()}>
                        <div class="absolute right-0 top-full z-30 mt-1 w-44 rounded-lg border border-edge bg-surface-card p-1 shadow-xl">
                          <button
                            type="button"
                            data-action="regenerate-all"
                            class="w-full rounded-md px-3 py-1.5 text-left text-sm text-fg hover:bg-surface-hover"
                            onClick={() => {
                              setMenuOpen(false);
                              void regenerate(null);
                            }}
                          >
                            {t("listingDetail.regenerateAll")}
                          </button>
                          <button
                            type="button"
                            class="w-full rounded-md px-3 py-1.5 text-left text-sm text-fg hover:bg-surface-hover"
                            onClick={() => navigate(scanIdeaHref(l().brand_name || l().app_name, l().description, language()))}
                          >
                            {t("listingDetail.scanKeywords")}
                          </button>
                        </div>
                      </Show>
                    </div>
                  </div>
                }
              />
              <div class="px-8 py-6">
                <Show when={siblings().length > 1}>
                  <div class="mb-5 flex flex-wrap items-center gap-1.5" data-language-bar>
                    <For each={siblings()}>
                      {(s) => (
                        <button
                          type="button"
                          data-language-chip={s.language}
                          class={`rounded-lg px-2.5 py-1 font-mono text-xs ${
                            s.id === l().id ? "bg-accent-bg font-semibold text-accent ring-1 ring-accent/40" : "bg-surface-input text-fg-secondary hover:bg-surface-hover"
                          }`}
                          onClick={() => s.id !== l().id && navigate(`/listings/${s.id}`)}
                        >
                          {s.language}
                        </button>
                      )}
                    </For>
                    <button type="button" title={t("expandMarket.addLanguage")} class="rounded-lg border border-dashed border-edge px-2.5 py-1 text-xs text-fg-hint hover:text-fg" onClick={() => setExpandOpen(true)}>
                      +
                    </button>
                  </div>
                </Show>

                <Show when={projectId() > 0}>
                  <div class="mb-5">
                    <Tabs
                      tabs={[
                        { id: "listing", label: t("listingDetail.tab.listing") },
                        { id: "keywords", label: t("listingDetail.tab.keywordAnalysis"), count: gapCount() > 0 ? gapCount() : undefined },
                      ]}
                      active={tab()}
                      onChange={(id) => setTab(id as "listing" | "keywords")}
                    />
                  </div>
                </Show>

                <Show
                  when={tab() === "listing" || projectId() <= 0}
                  fallback={
                    <KeywordGapTab
                      listingId={l().id}
                      targetKeywordsText={l().target_keywords ?? ""}
                      store={store()}
                      language={language()}
                      onGapCount={setGapCount}
                      onAddTargets={(keys) => {
                        const add = keys.filter((k) => !targets().includes(k));
                        setTargets([...targets(), ...add]);
                        return add.length;
                      }}
                    />
                  }
                >
                  <div class="grid grid-cols-1 gap-6 xl:grid-cols-[minmax(0,1fr)_340px]">
                    <div class="flex min-w-0 flex-col gap-6">
                      <Card title={storeName()} name="fields">
                        <div class="flex flex-col gap-5">
                          <FormField label={t("listingDetail.brandName")} action={<span>{t("listingDetail.brandNameHint")}</span>}>
                            <div data-field="brand_name">
                              <TextInput value={l().brand_name ?? ""} placeholder={t("listingDetail.brandNamePlaceholder")} onInput={(v) => update({ brand_name: v })} />
                            </div>
                          </FormField>
                          <For each={fieldSpecs()}>{(spec) => FieldEditor(spec)}</For>
                        </div>
                      </Card>

                      <Card
                        title={t("listingDetail.screenshots")}
                        name="screenshots"
                        action={
                          <div class="flex gap-2">
                            <Show when={shotProjects().length > 0}>
                              <Button size="sm" variant="secondary" onClick={() => setPickerOpen(true)}>
                                {slides().length > 0 ? t("listingDetail.changeTemplate") : t("listingDetail.useTemplate")}
                              </Button>
                            </Show>
                            <Show when={slides().length > 0}>
                              <Button size="sm" variant="secondary" loading={shotTextsBusy()} disabled={shotTextsBusy()} onClick={() => void regenerateShotTexts()}>
                                {t("listingDetail.regenerate")}
                              </Button>
                              <Button size="sm" variant="secondary" onClick={() => setExportOpen(true)}>
                                {t("listingDetail.exportImages")}
                              </Button>
                            </Show>
                          </div>
                        }
                      >
                        <p class="-mt-2 mb-3 text-xs text-fg-hint">
                          {slides().length > 0
                            ? format(t("listingDetail.slidesClickToEdit"), slides().length, slides().length > 1 ? "s" : "")
                            : t("listingDetail.noScreenshotsLinked")}
                        </p>
                        <Show
                          when={slides().length > 0}
                          fallback={
                            <div class="flex flex-col items-center gap-2 rounded-xl border border-dashed border-edge py-10 text-center">
                              <ImageIcon size={28} />
                              <p class="text-sm text-fg-secondary">{t("listingDetail.noScreenshotsEmpty")}</p>
                              <p class="text-xs text-fg-hint">{t("listingDetail.noScreenshotsHint")}</p>
                            </div>
                          }
                        >
                          <div class="flex gap-3 overflow-x-auto pb-2" data-thumbnails>
                            <For each={slides()}>
                              {(_, i) => (
                                <button
                                  type="button"
                                  data-thumbnail={i()}
                                  class={`relative shrink-0 overflow-hidden rounded-lg border-2 ${selectedSlide() === i() ? "border-accent" : "border-transparent hover:border-edge-hover"}`}
                                  style={{ width: "90px", height: "195px" }}
                                  onClick={() => setSelectedSlide(selectedSlide() === i() ? null : i())}
                                >
                                  <Show when={thumbnails()[i()]} fallback={<div class="h-full w-full animate-pulse bg-surface-hover" />}>
                                    <img src={thumbnails()[i()]} alt={`Slide ${i() + 1}`} class="h-full w-full object-cover" />
                                  </Show>
                                  <span class="absolute left-1 top-1 rounded bg-black/60 px-1.5 text-[10px] font-medium text-white">{i() + 1}</span>
                                </button>
                              )}
                            </For>
                          </div>
                          <Show when={selectedSlide() !== null}>
                            <div class="mt-4">
                              <SlideQuickEditor
                                slides={slides()}
                                onSlidesChange={(next) => setSlides(next)}
                                index={selectedSlide()}
                                onIndexChange={setSelectedSlide}
                                previewImage={slidePreview() || undefined}
                                thumbnails={thumbnails()}
                              />
                            </div>
                          </Show>
                        </Show>
                      </Card>
                    </div>

                    <div class="flex flex-col gap-6">
                      <Card
                        title={t("listingDetail.keywordCoverage")}
                        name="coverage"
                        action={
                          <Show when={targets().length > 0}>
                            <button type="button" class="flex items-center gap-1 text-xs text-accent hover:underline disabled:opacity-60" disabled={scoresBusy() || scanSession.running()}
                              title={scanSession.running() && !scoresBusy() ? SCAN_BUSY_TEXT : undefined}
                              onClick={() => void refreshScores()}
                            >
                              <SparkIcon spin={scoresBusy()} />
                              {scoresBusy() ? t("listingDetail.refreshing") : t("listingDetail.refreshScores")}
                            </button>
                          </Show>
                        }
                      >
                        <Show when={coverage() && coverage()!.total > 0} fallback={<p class="text-xs text-fg-hint">{t("listingDetail.noTargetKeywords")}</p>}>
                          {(() => {
                            const c = () => coverage()!;
                            return (
                              <div class="flex flex-col gap-3">
                                <div class="flex items-baseline justify-between text-xs">
                                  <span class="text-fg-secondary" data-coverage>
                                    {format(t("listingDetail.covered"), c().covered, c().total)}
                                  </span>
                                  <span class="font-mono text-fg-hint">{c().percent}%</span>
                                </div>
                                <div class="h-1.5 overflow-hidden rounded-full bg-surface-hover">
                                  <div class={`h-full rounded-full ${BAR_CLASS[coverageTone(c().percent)]}`} style={{ width: `${c().percent}%` }} />
                                </div>
                                <ul class="flex flex-col gap-1">
                                  <For each={c().rows}>
                                    {(row) => (
                                      <li class="group flex items-center gap-2 text-xs" data-target-keyword={row.keyword}>
                                        <span class={row.covered ? "text-green" : "text-danger"}>{row.covered ? "✓" : "✗"}</span>
                                        <span class="min-w-0 flex-1 truncate text-fg-secondary">{row.keyword}</span>
                                        <Show when={scoreOf(row.keyword) !== undefined}>
                                          <span class={`rounded px-1.5 font-mono text-[10px] ${LABEL_CLASS[scoreTone(scoreOf(row.keyword)!)]}`}>{Math.round(scoreOf(row.keyword)!)}</span>
                                        </Show>
                                        <button
                                          type="button"
                                          title={t("listingDetail.remove")}
                                          class="text-fg-faint opacity-0 hover:text-danger group-hover:opacity-100"
                                          onClick={() => setTargets(targets().filter((k) => k !== row.keyword))}
                                        >
                                          ×
                                        </button>
                                      </li>
                                    )}
                                  </For>
                                </ul>
                                <Show when={c().missing.length > 0}>
                                  <div class="rounded-lg border border-danger/30 bg-danger-bg p-2.5 text-xs text-danger">
                                    <span class="font-medium">{t("listingDetail.missingFromListing")}</span> {c().missing.join(", ")}
                                  </div>
                                </Show>
                              </div>
                            );
                          })()}
                        </Show>
                      </Card>

                      <Show when={scores().length > 0}>
                        <Card title={t("listingDetail.availableKeywords")} name="available">
                          <p class="-mt-2 mb-3 text-xs text-fg-hint">{t("listingDetail.availableKeywordsHint")}</p>
                          <div class="flex max-h-80 flex-col gap-0.5 overflow-y-auto">
                            <For each={scores()}>
                              {(s) => {
                                const on = () => targets().includes(s.keyword);
                                return (
                                  <button
                                    type="button"
                                    data-available-keyword={s.keyword}
                                    class="flex items-center gap-2 rounded-md px-2 py-1 text-left text-xs hover:bg-surface-hover"
                                    onClick={() => setTargets(on() ? targets().filter((k) => k !== s.keyword) : [...targets(), s.keyword])}
                                  >
                                    <span class={on() ? "text-green" : "text-fg-faint"}>{on() ? <CheckIcon size={12} /> : "+"}</span>
                                    <span class="min-w-0 flex-1 truncate text-fg-secondary">{s.keyword}</span>
                                    <span class={`rounded px-1.5 font-mono text-[10px] ${LABEL_CLASS[scoreTone(s.score)]}`}>{Math.round(s.score)}</span>
                                  </button>
                                );
                              }}
                            </For>
                          </div>
                        </Card>
                      </Show>
                    </div>
                  </div>
                </Show>
              </div>

              <Modal
                open={pickerOpen()}
                name="template-picker"
                wide
                title={t("listingDetail.templatePicker.title")}
                subtitle={t("listingDetail.templatePicker.subtitle")}
                onBackdrop={() => {
                  setPickerOpen(false);
                  setPicked(null);
                }}
                footer={
                  <>
                    <Button
                      variant="secondary"
                      onClick={() => {
                        setPickerOpen(false);
                        setPicked(null);
                      }}
                    >
                      {t("common.cancel")}
                    </Button>
                    <Button disabled={picked() === null} onClick={chooseTemplate}>
                      {t("common.choose")}
                    </Button>
                  </>
                }
              >
                <div class="grid grid-cols-3 gap-3">
                  <For each={shotProjects()}>
                    {(p) => (
                      <button
                        type="button"
                        class={`flex flex-col gap-2 rounded-xl border-2 p-2 text-left ${picked() === p.id ? "border-accent bg-accent-bg" : "border-edge hover:border-edge-hover"}`}
                        onClick={() => setPicked(p.id)}
                      >
                        <Show when={p.thumbnail} fallback={<div class="flex aspect-[9/16] items-center justify-center rounded-lg bg-surface-hover text-fg-faint"><ImageIcon size={24} /></div>}>
                          <img src={p.thumbnail} alt="" class="aspect-[9/16] w-full rounded-lg object-cover" />
                        </Show>
                        <span class="truncate text-xs text-fg">{p.name}</span>
                      </button>
                    )}
                  </For>
                </div>
              </Modal>
              <ConfirmDialog
                isOpen={pendingProject() !== null}
                title={t("listingDetail.templatePicker.confirmTitle")}
                message={t("listingDetail.templatePicker.confirmMessage")}
                confirmLabel={t("common.replace")}
                onConfirm={() => void applyTemplate(pendingProject()!)}
                onCancel={() => setPendingProject(null)}
              />

              <Modal
                open={exportOpen()}
                name="export"
                wide
                title={t("listingDetail.exportScreenshots")}
                onBackdrop={() => !exporting() && setExportOpen(false)}
                footer={
                  <>
                    <Button variant="secondary" disabled={exporting()} onClick={() => setExportOpen(false)}>
                      {t("common.cancel")}
                    </Button>
                    <Button loading={exporting()} disabled={exporting() || slides().length === 0} onClick={() => void runExport()}>
                      <span data-action="export-run">
                        {format(t("listingDetail.exportButton"), exportCount(slides().length, exportSize()), exportCount(slides().length, exportSize()) === 1 ? "" : "s")}
                      </span>
                    </Button>
                  </>
                }
              >
                <div class="flex flex-col gap-4">
                  <FormField label={t("listingDetail.screenSize")}>
                    <Select
                      value={exportSize()}
                      options={[...EXPORT_SIZE_KEYS.map((k) => ({ value: k, label: EXPORT_SIZES[k].label })), { value: "all", label: t("listingDetail.allSizes") }]}
                      onChange={(v) => setExportSize(v as ExportSizeKey | "all")}
                    />
                  </FormField>
                  <p class="text-xs text-fg-hint">
                    {t("listingDetail.preview")} ({slides().length} slide{slides().length > 1 ? "s" : ""} ·{" "}
                    {exportSize() === "all" ? `${EXPORT_SIZE_KEYS.length} sizes` : EXPORT_SIZES[exportSize() as ExportSizeKey].label})
                  </p>
                  <div class="flex gap-2 overflow-x-auto">
                    <For each={exportPreviews()}>
                      {(src) => <img src={src} alt="" class="shrink-0 rounded-md border border-edge" style={{ height: "128px" }} />}
                    </For>
                  </div>
                </div>
              </Modal>

              <StoreUrlDialog
                open={storeUrlOpen()}
                store={store()}
                listingGroupId={Number(l().listing_group_id ?? 0)}
                onCancel={() => setStoreUrlOpen(false)}
                onSaved={(url) => {
                  update({ app_url: url });
                  setStoreUrlOpen(false);
                  startPublish();
                }}
              />
              <PublishDialog
                open={publishOpen()}
                store={store()}
                appId={publishAppId()}
                siblings={siblings().length > 0 ? siblings() : [{ id: l().id, language: language() }]}
                onDone={() => setPublishOpen(false)}
                onCancel={() => setPublishOpen(false)}
              />
              <ExpandMarketDialog
                open={expandOpen()}
                sourceId={l().id}
                store={store()}
                language={language()}
                projectId={projectId()}
                existingLanguages={siblings().length > 0 ? siblings().map((s) => s.language) : [language()]}
                onCancel={() => setExpandOpen(false)}
                onCreated={(id) => {
                  setExpandOpen(false);
                  navigate(`/listings/${id}`);
                }}
              />
            </>
          )}
        </Show>
      </Show>
    </div>
  );
}
