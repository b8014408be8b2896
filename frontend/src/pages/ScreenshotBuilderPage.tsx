import { useI18n } from "../i18n";
import { PageHeader } from "../components/PageHeader";
import { SlideEditor } from "../slides/editor/SlideEditor";
import { createSlideEditorStore } from "../slides/editor/store";
import { sampleSlides } from "../slides/editor/sample";
import { RedoSmall, UndoSmall } from "../slides/editor/editorIcons";

// The builder hosts the slide editor; until projects are opened here it edits a sample document.
export default function ScreenshotBuilderPage() {
  const { t } = useI18n();
  const store = createSlideEditorStore(sampleSlides());
  const historyButton =
    "flex h-8 w-8 items-center justify-center rounded-lg border border-edge text-fg-muted hover:bg-surface-hover hover:text-fg disabled:cursor-not-allowed disabled:opacity-40";
  return (
    <section class="flex h-full min-h-0 flex-col animate-fade-in" data-page="ScreenshotBuilderPage">
      <PageHeader
        backHref="/screenshots"
        title={t("screenshots.title")}
        actions={
          <div class="flex items-center gap-1.5">
            <button type="button" class={historyButton} title="Undo (Cmd+Z)" aria-label="Undo" data-undo disabled={!store.canUndo()} onClick={() => store.undo()}>
              <UndoSmall />
            </button>
            <button type="button" class={historyButton} title="Redo (Cmd+Shift+Z)" aria-label="Redo" data-redo disabled={!store.canRedo()} onClick={() => store.redo()}>
              <RedoSmall />
            </button>
          </div>
        }
      />
      <div class="min-h-0 flex-1 p-4">
        <SlideEditor store={store} />
      </div>
    </section>
  );
}
