// The image export dialog: a size (or all sizes), a preview of every slide at that size, and
// the export of one PNG per slide and size.
import { createEffect, createSignal, For, on, Show } from 'solid-js';
import { Portal } from 'solid-js/web';
import { Button, CloseOnEscape } from '../../components';
import { CloseIcon } from '../../components/icons';
import { useI18n } from '../../i18n';
import { imageSources, WINDOW_OPTIONS, type ImageCache } from '../canvasEngine';
import { DEVICE_SIZES, sizeMenuLabel, type Slide } from '../model';
import { loadSources, slideThumbnail } from '../projects';
import { exportButtonLabel, exportSizes } from '../builderLogic';

const PREVIEW_HEIGHT = 128;

/** Every `src` and `responsiveSrc` value of a document. */
export function documentSources(slides: readonly Slide[]): string[] {
  const out = new Set<string>();
  for (const slide of slides) for (const src of imageSources(slide, WINDOW_OPTIONS)) out.add(src);
  return [...out];
}

export function ScreenshotExportDialog(props: {
  open: boolean;
  slides: Slide[];
  size: string;
  setSize: (size: string) => void;
  busy: boolean;
  onExport: () => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const [previews, setPreviews] = createSignal<string[]>([]);
  const previewImages: ImageCache = new Map();

  createEffect(
    on([() => props.open, () => props.size, () => props.slides], ([open]) => {
      if (!open) return;
      const size = exportSizes(props.size)[0];
      const w = Math.round((PREVIEW_HEIGHT * size.width) / size.height);
      const slides = props.slides;
      void loadSources(documentSources(slides), previewImages).then(() => {
        setPreviews(slides.map((s) => slideThumbnail(s, w, PREVIEW_HEIGHT, previewImages, 2)));
      });
    }),
  );

  const sizeLabel = () => {
    if (props.size === 'all') return `${DEVICE_SIZES.length} sizes`;
    return exportSizes(props.size)[0].label;
  };

  return (
    <Show when={props.open}>
      <CloseOnEscape onEscape={() => props.onClose()} />
      <Portal>
        <div class="fixed inset-0 z-[90] flex items-center justify-center bg-black/55 p-6 backdrop-blur-sm animate-fade-in">
          <div role="dialog" aria-modal="true" aria-label="Export Screenshots" data-export-dialog class="w-full max-w-2xl rounded-2xl border border-edge bg-surface-card shadow-2xl">
            <div class="flex items-center justify-between border-b border-edge-subtle px-6 py-4">
              <h2 class="text-base font-semibold text-fg">{t('screenshotBuilder.exportTitle')}</h2>
              <button type="button" aria-label="Close" class="rounded-md p-1 text-fg-hint hover:bg-surface-hover hover:text-fg" onClick={() => props.onClose()}>
                <CloseIcon size={18} />
              </button>
            </div>
            <div class="space-y-5 px-6 py-5">
              <label class="block">
                <span class="mb-1.5 block text-xs font-semibold uppercase tracking-wider text-fg-hint">{t('screenshotBuilder.screenSize')}</span>
                <select
                  data-export-size
                  class="w-full rounded-lg border border-edge bg-surface px-3 py-2 text-sm text-fg outline-none focus:border-accent"
                  value={props.size}
                  onChange={(e) => props.setSize(e.currentTarget.value)}
                >
                  <For each={DEVICE_SIZES}>{(s) => <option value={`${s.width}x${s.height}`}>{sizeMenuLabel(s)}</option>}</For>
                  <option value="all">{t('screenshotBuilder.allSizes')}</option>
                </select>
              </label>
              <div>
                <div class="mb-2 text-xs font-semibold uppercase tracking-wider text-fg-hint" data-export-preview-title>
                  {`${t('screenshotBuilder.preview')} (${props.slides.length} slide${props.slides.length > 1 ? 's' : ''}) · ${sizeLabel()}`}
                </div>
                <div class="flex gap-3 overflow-x-auto rounded-xl bg-surface-hover p-3">
                  <For each={previews()}>{(src, i) => <img src={src} alt={`Slide ${i() + 1}`} style={{ height: `${PREVIEW_HEIGHT}px` }} class="shrink-0 rounded-md shadow" />}</For>
                </div>
              </div>
            </div>
            <div class="flex justify-end gap-3 border-t border-edge-subtle px-6 py-4">
              <Button variant="secondary" onClick={() => props.onClose()}>
                {t('screenshotBuilder.cancel')}
              </Button>
              <Button loading={props.busy} disabled={props.busy || props.slides.length === 0} onClick={() => props.onExport()}>
                <span data-export-run>{exportButtonLabel(props.slides.length, props.size)}</span>
              </Button>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
