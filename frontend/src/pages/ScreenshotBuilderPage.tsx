import { useNavigate, useParams } from "@solidjs/router";
import { createEffect, createSignal, For, on, onCleanup, onMount, Show } from "solid-js";
import toast from "solid-toast";
import { Button, PageHeader } from "../components";
import { downloadFile } from "../components/widgetLogic";
import { format, useI18n } from "../i18n";
import { errorText, invoke } from "../shell";
import { buildAiConfig, getCachedSettings } from "../stores/settings";
import { exportFileName, exportSizes, parseImportFile, sanitizeAiSlide, thumbHeight } from "../slides/builderLogic";
import { renderTemplateScaled } from "../slides/canvasEngine";
import { RedoSmall, UndoSmall } from "../slides/editor/editorIcons";
import { documentSources, ScreenshotExportDialog } from "../slides/editor/ScreenshotExportDialog";
import { SlideEditor } from "../slides/editor/SlideEditor";
import { createSlideEditorStore } from "../slides/editor/store";
import { TemplateChooser } from "../slides/editor/TemplateChooser";
import { DEVICE_SIZES, EXCHANGE_FILE_NAME, exportSlides, sizeMenuLabel, type Slide } from "../slides/model";
import { getProject, loadSources, saveProject, slideThumbnail } from "../slides/projects";
import { starterDocument } from "../slides/templates/library";

export const AUTOSAVE_MS = 2000;
const EXPORT_GAP_MS = 200;
const THUMB_WIDTH = 288;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function canvasPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("PNG encoding failed"))), "image/png"));
}

export default function ScreenshotBuilderPage() {
  const { t } = useI18n();
  const params = useParams();
  const navigate = useNavigate();
  const store = createSlideEditorStore([]);
  const [projectId, setProjectId] = createSignal(0);
  const [name, setName] = createSignal("Untitled");
  const [saving, setSaving] = createSignal(false);
  const [loaded, setLoaded] = createSignal(false);
  const [preview, setPreview] = createSignal("default");
  const [exportSize, setExportSize] = createSignal("1284x2778");
  const [exportOpen, setExportOpen] = createSignal(false);
  const [exportBusy, setExportBusy] = createSignal(false);
  const [chooserOpen, setChooserOpen] = createSignal(false);
  const [chooserThumbs, setChooserThumbs] = createSignal<Record<string, string>>({});
  const [prompt, setPrompt] = createSignal("");
  const [aiBusy, setAiBusy] = createSignal(false);
  let fileInput: HTMLInputElement | undefined;

  onMount(async () => {
    const id = Number(params.id);
    if (params.id && Number.isInteger(id) && id > 0) {
      try {
        const project = await getProject(id);
        setProjectId(project.id);
        setName(project.name);
        const slides = JSON.parse(project.slides_json) as unknown;
        if (!Array.isArray(slides)) throw new Error("The stored slides are not a list");
        store.load(slides.length > 0 ? (slides as Slide[]) : starterDocument());
      } catch (e) {
        toast.error(`Failed to load project: ${errorText(e)}`);
        store.load(starterDocument());
      }
    } else {
      store.load(starterDocument());
    }
    setLoaded(true);
  });

  const thumbnail = (): string => {
    const first = store.slides()[0];
    if (!first) return "";
    return slideThumbnail(first, THUMB_WIDTH, thumbHeight(THUMB_WIDTH, first), store.imageCache);
  };

  const save = async (silent: boolean) => {
    if (!silent) setSaving(true);
    const id = projectId();
    try {
      const newId = await saveProject(id, name(), store.slides(), thumbnail());
      if (id === 0) {
        setProjectId(newId);
        navigate(`/screenshot-builder/${newId}`, { replace: true });
      }
      if (!silent) toast.success(t("screenshotBuilder.saved"));
    } catch (e) {
      if (!silent) toast.error(`Save failed: ${errorText(e)}`);
    } finally {
      if (!silent) setSaving(false);
    }
  };

  // Every change of the slides once loaded (and loading itself) restarts the autosave timer.
  let autosaveTimer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on([store.slides, loaded], ([, isLoaded]) => {
      if (!isLoaded) return;
      clearTimeout(autosaveTimer);
      autosaveTimer = setTimeout(() => {
        if (projectId() > 0) void save(true);
      }, AUTOSAVE_MS);
    }),
  );
  onCleanup(() => clearTimeout(autosaveTimer));

  const applySlide = (slide: Slide) => {
    store.replaceCurrentSlide(structuredClone(slide));
    store.select(null);
    store.bumpVersion();
    setChooserOpen(false);
  };

  const generate = async () => {
    const text = prompt().trim();
    if (text === "") {
      toast.error(t("screenshotBuilder.enterDescription"));
      return;
    }
    const settings = getCachedSettings();
    if (!settings.apiBaseUrl) {
      toast.error("Configure AI provider in Settings first.");
      return;
    }
    setAiBusy(true);
    try {
      const reply = await invoke<string>("cmd_generate_screenshot_template", { prompt: text, aiConfig: buildAiConfig(settings) });
      const slide = sanitizeAiSlide(reply);
      applySlide(slide);
      setPrompt("");
      toast.success(format(t("screenshotBuilder.generated"), slide.name));
    } catch (e) {
      toast.error(`AI failed: ${errorText(e)}`);
    } finally {
      setAiBusy(false);
    }
  };

  const exportJson = async () => {
    if (store.slides().length === 0) return;
    try {
      await downloadFile(exportSlides(store.slides()), EXCHANGE_FILE_NAME, "application/json");
      toast.success(t("screenshotBuilder.projectExported"));
    } catch (e) {
      toast.error(`Export failed: ${errorText(e)}`);
    }
  };

  const importJson = async (file: File) => {
    try {
      const parsed = parseImportFile(await file.text());
      if (parsed.kind === "document") {
        store.load(parsed.slides);
        toast.success(format(t("screenshotBuilder.loadedSlides"), parsed.slides.length));
      } else {
        applySlide(parsed.slide);
        toast.success(format(t("screenshotBuilder.loadedTemplate"), parsed.slide.name));
      }
    } catch (e) {
      toast.error(`Invalid file: ${errorText(e)}`);
    }
  };

  const exportImages = async () => {
    setExportBusy(true);
    try {
      const slides = store.slides();
      await loadSources(documentSources(slides), store.imageCache);
      const sizes = exportSizes(exportSize());
      const several = exportSize() === "all";
      let count = 0;
      for (let i = 0; i < slides.length; i++) {
        for (const size of sizes) {
          if (count > 0) await sleep(EXPORT_GAP_MS);
          const canvas = document.createElement("canvas");
          canvas.width = size.width;
          canvas.height = size.height;
          const ctx = canvas.getContext("2d");
          if (!ctx) throw new Error("No drawing context");
          renderTemplateScaled(ctx, slides[i], size.width, size.height, store.imageCache);
          await downloadFile(await canvasPng(canvas), exportFileName(i, size, several), "image/png");
          count += 1;
        }
      }
      toast.success(format(t("screenshotBuilder.exportedImages"), count));
      setExportOpen(false);
    } catch (e) {
      toast.error(`Export failed: ${errorText(e)}`);
    } finally {
      setExportBusy(false);
    }
  };

  const previewSize = () => {
    const v = preview();
    if (v === "default") return undefined;
    const [w, h] = v.split("x").map(Number);
    return w > 0 && h > 0 ? { width: w, height: h } : undefined;
  };

  const historyButton =
    "flex h-8 w-8 items-center justify-center rounded-lg border border-edge text-fg-muted hover:bg-surface-hover hover:text-fg disabled:cursor-not-allowed disabled:opacity-40";
  const selectClass = "h-8 rounded-lg border border-edge bg-surface px-2 text-xs text-fg outline-none focus:border-accent";
  const designLabel = () => {
    const s = store.currentSlide();
    return s ? `Design (${s.width}x${s.height})` : "Design";
  };

  return (
    <section class="flex h-full min-h-0 flex-col animate-fade-in" data-page="ScreenshotBuilderPage" data-loaded={loaded() ? "true" : "false"} data-project-id={projectId()}>
      <PageHeader
        backHref="/screenshots"
        title={name()}
        titleElement={
          <div class="flex items-center gap-2">
            <span class="text-xl font-semibold tracking-tight text-fg-hint" data-project-number>
              #{projectId()}
            </span>
            <input
              type="text"
              data-project-name
              class="min-w-0 rounded-md border border-transparent bg-transparent px-1.5 py-0.5 text-xl font-semibold tracking-tight text-fg outline-none hover:border-edge focus:border-accent"
              placeholder={t("screenshotBuilder.projectName")}
              value={name()}
              onInput={(e) => setName(e.currentTarget.value)}
            />
          </div>
        }
        actions={
          <div class="flex items-center gap-1.5">
            <button type="button" class={historyButton} title="Undo (Cmd+Z)" aria-label="Undo" data-undo disabled={!store.canUndo()} onClick={() => store.undo()}>
              <UndoSmall />
            </button>
            <button type="button" class={historyButton} title="Redo (Cmd+Shift+Z)" aria-label="Redo" data-redo disabled={!store.canRedo()} onClick={() => store.redo()}>
              <RedoSmall />
            </button>
            <select
              data-preview-size
              class={selectClass}
              value={preview()}
              onChange={(e) => {
                const v = e.currentTarget.value;
                if (!v.startsWith("_")) setPreview(v);
                else e.currentTarget.value = preview();
              }}
            >
              <option value="default">{designLabel()}</option>
              <option value="_apple">── Apple ──</option>
              <For each={DEVICE_SIZES.filter((s) => s.group === "apple")}>{(s) => <option value={`${s.width}x${s.height}`}>{sizeMenuLabel(s)}</option>}</For>
              <option value="_android">── Android ──</option>
              <For each={DEVICE_SIZES.filter((s) => s.group === "android")}>{(s) => <option value={`${s.width}x${s.height}`}>{sizeMenuLabel(s)}</option>}</For>
            </select>
            <Button variant="secondary" size="sm" onClick={() => fileInput?.click()}>
              {t("screenshotBuilder.import")}
            </Button>
            <input
              ref={fileInput}
              type="file"
              accept=".json"
              class="hidden"
              data-file-input="screenshots-json"
              onChange={(e) => {
                const file = e.currentTarget.files?.[0];
                e.currentTarget.value = "";
                if (file) void importJson(file);
              }}
            />
            <Button variant="secondary" size="sm" onClick={() => void exportJson()}>
              {t("screenshotBuilder.json")}
            </Button>
            <Button variant="secondary" size="sm" onClick={() => setExportOpen(true)}>
              <span data-action="export" class="flex items-center gap-1.5">
                <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
                  <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4" />
                  <path d="M7 10l5 5 5-5" />
                  <path d="M12 15V3" />
                </svg>
                {t("screenshotBuilder.export")}
              </span>
            </Button>
            <Button size="sm" loading={saving()} disabled={saving() || !loaded()} onClick={() => void save(false)}>
              <span data-action="save">{t("screenshotBuilder.save")}</span>
            </Button>
          </div>
        }
      />
      <div class="min-h-0 flex-1 p-4">
        <Show when={loaded()}>
          <SlideEditor store={store} previewWidth={previewSize()?.width} previewHeight={previewSize()?.height} onEditSlide={() => setChooserOpen(true)} />
        </Show>
      </div>
      <TemplateChooser
        open={chooserOpen()}
        currentName={store.currentSlide()?.name}
        thumbs={chooserThumbs()}
        setThumb={(n, url) => setChooserThumbs((m) => ({ ...m, [n]: url }))}
        prompt={prompt()}
        setPrompt={setPrompt}
        aiBusy={aiBusy()}
        onGenerate={() => void generate()}
        onApply={applySlide}
        onClose={() => setChooserOpen(false)}
      />
      <ScreenshotExportDialog
        open={exportOpen()}
        slides={store.slides()}
        size={exportSize()}
        setSize={setExportSize}
        busy={exportBusy()}
        onExport={() => void exportImages()}
        onClose={() => setExportOpen(false)}
      />
    </section>
  );
}
