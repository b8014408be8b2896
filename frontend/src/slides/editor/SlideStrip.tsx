// Thumbnails of every slide: choose, add, duplicate, move and delete slides.
import { createEffect, createSignal, For, on, onCleanup, Show } from 'solid-js';
import { renderTemplateScaled } from '../canvasEngine';
import { asWindowShows } from '../imageCache';
import type { Slide } from '../model';
import { ArrowLeftSmall, ArrowRightSmall, CopySmall, PlusSmall } from './editorIcons';
import type { SlideEditorStore } from './store';

export const THUMB_DELAY_MS = 500;

export function SlideStrip(props: { store: SlideEditorStore; onEditSlide?: () => void }) {
  // The store is one object for the page's life; its state is read through its accessors.
  // eslint-disable-next-line solid/reactivity
  const s = props.store;
  const [open, setOpen] = createSignal(true);
  const [confirming, setConfirming] = createSignal(false);
  // Keyed by slide object: an edit replaces the slide, so unchanged slides keep theirs.
  const thumbs = new WeakMap<Slide, string>();
  // What each place showed last, kept on screen while an edited slide waits for its new one.
  let lastByPlace: Array<string | undefined> = [];
  const [thumbVersion, setThumbVersion] = createSignal(0);

  let timer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on([s.slides, s.version], () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        let drawn = false;
        for (const slide of s.slides()) {
          if (thumbs.has(slide)) continue;
          const canvas = document.createElement('canvas');
          canvas.width = 144;
          canvas.height = 256;
          const ctx = canvas.getContext('2d');
          if (!ctx) continue;
          renderTemplateScaled(ctx, asWindowShows(slide), 144, 256, s.imageCache);
          thumbs.set(slide, canvas.toDataURL('image/png'));
          drawn = true;
        }
        lastByPlace = s.slides().map((slide) => thumbs.get(slide));
        if (drawn) setThumbVersion((v) => v + 1);
      }, THUMB_DELAY_MS);
    }),
  );
  onCleanup(() => clearTimeout(timer));

  const thumb = (slide: Slide, place: number) => {
    thumbVersion();
    return thumbs.get(slide) ?? lastByPlace[place];
  };
  const count = () => s.slides().length;
  const current = () => s.currentIndex();
  const go = (i: number) => {
    s.setCurrentIndex(i);
    s.select(null);
    setConfirming(false);
  };
  const action = 'inline-flex items-center justify-center gap-1 rounded-md px-1.5 py-0.5 text-[11px] font-medium text-fg-muted hover:bg-surface-hover hover:text-fg';

  return (
    <section class="rounded-xl border border-edge-subtle bg-surface-card" data-slide-strip>
      <div class="flex items-center gap-2 px-3 py-2">
        <button type="button" class="flex items-center gap-2 text-sm font-semibold text-fg" onClick={() => setOpen(!open())}>
          <span class={`inline-block text-[10px] text-fg-faint transition-transform ${open() ? 'rotate-90' : ''}`}>▶</span>
          <Show when={open()} fallback={<span>Slide {current() + 1}/{count()}</span>}>
            <span>
              Slides <span class="font-normal text-fg-faint">{count()}</span>
            </span>
          </Show>
        </button>
        <Show when={!open()}>
          <button type="button" class={action} aria-label="Previous slide" disabled={current() <= 0} onClick={() => current() > 0 && go(current() - 1)}>
            ◀
          </button>
          <button type="button" class={action} aria-label="Next slide" disabled={current() >= count() - 1} onClick={() => current() < count() - 1 && go(current() + 1)}>
            ▶
          </button>
        </Show>
      </div>
      <Show when={open()}>
        <div class="flex items-start gap-2 overflow-x-auto px-3 pb-3">
          <div class="flex shrink-0 flex-col gap-1.5">
            <button type="button" title="Add slide" aria-label="Add slide" class="flex h-[60px] w-9 items-center justify-center rounded-lg border border-dashed border-edge-input text-fg-hint hover:border-accent hover:text-accent" onClick={() => s.addSlide()}>
              <PlusSmall />
            </button>
            <button type="button" title="Duplicate slide" aria-label="Duplicate slide" class="flex h-[60px] w-9 items-center justify-center rounded-lg border border-dashed border-edge-input text-fg-hint hover:border-accent hover:text-accent" onClick={() => s.duplicateSlide()}>
              <CopySmall />
            </button>
          </div>
          <For each={s.slides()}>
            {(slide, i) => {
              const isCurrent = () => i() === current();
              return (
                <div
                  class={`flex shrink-0 gap-2 rounded-xl p-1.5 transition-colors ${isCurrent() ? 'bg-accent-bg ring-1 ring-accent/50' : 'hover:bg-surface-hover'}`}
                  data-slide-entry={i()}
                >
                  <button type="button" class="relative h-[128px] w-[72px] overflow-hidden rounded-lg bg-surface shadow-sm" title={slide.name} onClick={() => go(i())}>
                    <Show when={thumb(slide, i())}>{(src) => <img src={src()} alt="" class="h-full w-full object-cover" />}</Show>
                    <span class="absolute bottom-1 left-1 rounded bg-black/60 px-1 text-[10px] font-semibold text-white">{i() + 1}</span>
                  </button>
                  <Show when={isCurrent()}>
                    <div class="flex w-[72px] flex-col justify-center gap-1">
                      <Show when={props.onEditSlide}>
                        <button type="button" class={action} onClick={() => props.onEditSlide?.()}>
                          Template
                        </button>
                      </Show>
                      <Show when={i() > 0}>
                        <button type="button" class={action} title="Move left" onClick={() => s.moveSlide(i(), i() - 1)}>
                          <ArrowLeftSmall /> Move
                        </button>
                      </Show>
                      <Show when={i() < count() - 1}>
                        <button type="button" class={action} title="Move right" onClick={() => s.moveSlide(i(), i() + 1)}>
                          Move <ArrowRightSmall />
                        </button>
                      </Show>
                      <Show when={count() > 1}>
                        <Show
                          when={confirming()}
                          fallback={
                            <button type="button" class={`${action} hover:text-danger`} onClick={() => setConfirming(true)}>
                              Delete
                            </button>
                          }
                        >
                          <div class="flex gap-1">
                            <button
                              type="button"
                              class={`${action} bg-danger-bg text-danger`}
                              onClick={() => {
                                setConfirming(false);
                                s.deleteSlide(i());
                              }}
                            >
                              Yes
                            </button>
                            <button type="button" class={action} onClick={() => setConfirming(false)}>
                              No
                            </button>
                          </div>
                        </Show>
                      </Show>
                    </div>
                  </Show>
                </div>
              );
            }}
          </For>
        </div>
      </Show>
    </section>
  );
}
