// The template chooser: an AI prompt on top, then every slide of the template sets by category.
// Thumbnails are drawn a few per frame while the dialog is open and kept for the page's life.
import { createEffect, For, onCleanup, Show, untrack } from 'solid-js';
import { Portal } from 'solid-js/web';
import { Button, CloseOnEscape } from '../../components';
import { CheckIcon, CloseIcon } from '../../components/icons';
import { useI18n } from '../../i18n';
import type { ImageCache } from '../canvasEngine';
import type { Slide } from '../model';
import { loadSources, slideThumbnail } from '../projects';
import { TEMPLATE_CATEGORIES, TEMPLATE_SETS, categoriesInLibraryOrder, slideSources } from '../templates/library';
import { thumbHeight } from '../builderLogic';

const THUMB_WIDTH = 180;
const PER_FRAME = 4;

const SECTIONS = categoriesInLibraryOrder().map((key) => ({
  key,
  label: TEMPLATE_CATEGORIES.find((c) => c.key === key)?.label ?? key,
  slides: TEMPLATE_SETS.filter((s) => s.category === key).flatMap((s) => s.slides),
}));

function firstFill(slide: Slide): string {
  const fill = slide.elements[0]?.props.fill;
  return typeof fill === 'string' ? fill : '#000';
}

export function TemplateChooser(props: {
  open: boolean;
  currentName: string | undefined;
  thumbs: Record<string, string>;
  setThumb: (name: string, url: string) => void;
  prompt: string;
  setPrompt: (text: string) => void;
  aiBusy: boolean;
  onGenerate: () => void;
  onApply: (slide: Slide) => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const privateImages: ImageCache = new Map();

  // Draws the missing thumbnails while the dialog stays open; closing stops it, opening resumes.
  createEffect(() => {
    if (!props.open) return;
    let frame = 0;
    let stopped = false;
    onCleanup(() => {
      stopped = true;
      if (frame) cancelAnimationFrame(frame);
    });
    const pending = untrack(() => TEMPLATE_SETS.flatMap((s) => s.slides).filter((s) => !(s.name in props.thumbs)));
    void loadSources(slideSources(pending).filter((s) => !privateImages.has(s)), privateImages).then(() => {
      const step = () => {
        if (stopped) return;
        for (let i = 0; i < PER_FRAME && pending.length > 0; i++) {
          const slide = pending.shift()!;
          if (!untrack(() => slide.name in props.thumbs)) props.setThumb(slide.name, slideThumbnail(slide, THUMB_WIDTH, thumbHeight(THUMB_WIDTH, slide), privateImages));
        }
        if (pending.length > 0) frame = requestAnimationFrame(step);
      };
      if (!stopped) frame = requestAnimationFrame(step);
    });
  });

  return (
    <Show when={props.open}>
      <CloseOnEscape onEscape={() => props.onClose()} />
      <Portal>
        <div
          class="fixed inset-0 z-[90] flex items-center justify-center bg-black/55 p-6 backdrop-blur-sm animate-fade-in"
          onClick={(e) => {
            if (e.target === e.currentTarget) props.onClose();
          }}
        >
          <div role="dialog" aria-modal="true" aria-label="Choose Template" data-template-chooser class="flex max-h-full w-full max-w-5xl flex-col overflow-hidden rounded-2xl border border-edge bg-surface-card shadow-2xl">
            <div class="flex items-center justify-between border-b border-edge-subtle px-6 py-4">
              <h2 class="text-base font-semibold text-fg">Choose Template</h2>
              <button type="button" aria-label="Close" class="rounded-md p-1 text-fg-hint hover:bg-surface-hover hover:text-fg" onClick={() => props.onClose()}>
                <CloseIcon size={18} />
              </button>
            </div>
            <div class="flex gap-2 border-b border-edge-subtle px-6 py-4">
              <input
                type="text"
                data-ai-prompt
                class="min-w-0 flex-1 rounded-lg border border-edge bg-surface px-3 py-2 text-sm text-fg outline-none focus:border-accent"
                placeholder="Describe a template... e.g. 'Dark gradient with headline'"
                value={props.prompt}
                onInput={(e) => props.setPrompt(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') props.onGenerate();
                }}
              />
              <Button loading={props.aiBusy} disabled={props.aiBusy} onClick={() => props.onGenerate()}>
                {t('screenshotBuilder.generate')}
              </Button>
            </div>
            <div class="min-h-0 flex-1 space-y-8 overflow-y-auto px-6 py-5">
              <For each={SECTIONS}>
                {(section) => (
                  <div>
                    <h3 class="mb-3 text-xs font-semibold uppercase tracking-wider text-fg-hint">{section.key}</h3>
                    <div class="grid grid-cols-5 gap-3">
                      <For each={section.slides}>
                        {(slide) => {
                          const current = () => slide.name === props.currentName;
                          return (
                            <button
                              type="button"
                              data-template-tile={slide.name}
                              class={`group relative overflow-hidden rounded-xl border text-left transition ${current() ? 'border-accent ring-2 ring-accent' : 'border-edge hover:border-accent/70'}`}
                              style={{ 'aspect-ratio': `${slide.width} / ${slide.height}`, background: firstFill(slide) }}
                              onClick={() => props.onApply(slide)}
                            >
                              <Show when={props.thumbs[slide.name]}>{(src) => <img src={src()} alt="" class="absolute inset-0 h-full w-full object-cover" />}</Show>
                              <span class="absolute inset-x-0 bottom-0 truncate bg-gradient-to-t from-black/80 to-transparent px-2 pb-1.5 pt-4 text-[11px] font-medium text-white">{slide.name}</span>
                              <Show
                                when={current()}
                                fallback={
                                  <span class="absolute inset-0 flex items-center justify-center bg-black/40 text-sm font-semibold text-white opacity-0 transition group-hover:opacity-100">
                                    {t('screenshotBuilder.apply')}
                                  </span>
                                }
                              >
                                <span class="absolute left-1.5 top-1.5 flex items-center gap-1 rounded-full bg-accent px-2 py-0.5 text-[11px] font-semibold text-white">
                                  <CheckIcon size={12} /> {t('screenshotBuilder.current')}
                                </span>
                              </Show>
                            </button>
                          );
                        }}
                      </For>
                    </div>
                  </div>
                )}
              </For>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
