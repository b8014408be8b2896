// The compact editor a listing opens under its screenshot thumbnails: the texts and images of
// one slide, without undo. After a change of words or size the texts are re-stacked.
import { createMemo, createSignal, For, onCleanup, Show } from 'solid-js';
import type { Slide, SlideElement, StyledRun } from '../model';
import { ImageSmall } from './editorIcons';
import { backgroundColorOf, extractPalette } from './panelLogic';
import { ImagePicker } from './PropertiesPanel';
import { ResponsiveImageDialog } from './ResponsiveImageDialog';
import { restackTextElements } from './restack';
import { propsWithChanges } from './richText';
import { RichTextInput } from './RichTextInput';

export const RESTACK_DELAY_MS = 500;

type P = Record<string, unknown>;
const str = (v: unknown, d: string) => (typeof v === 'string' && v !== '' ? v : d);

/** "Headline" from font size 80 up, else "Subtitle". */
export function textBadge(fontSize: unknown): 'Headline' | 'Subtitle' {
  const size = typeof fontSize === 'number' && fontSize ? fontSize : 48;
  return size >= 80 ? 'Headline' : 'Subtitle';
}

export function SlideQuickEditor(props: {
  slides: Slide[];
  onSlidesChange: (slides: Slide[]) => void;
  index: number | null;
  onIndexChange: (index: number | null) => void;
  previewImage?: string;
  thumbnails?: Array<string | undefined>;
}) {
  const slide = () => (props.index === null ? undefined : props.slides[props.index]);
  const palette = createMemo(() => extractPalette(props.slides));
  // One baseline per slide: its elements as they stood when its first re-stack ran.
  const baselines = new Map<number, SlideElement[]>();
  const [dialogFor, setDialogFor] = createSignal<string | null>(null);
  let restackTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(restackTimer));

  const replaceSlide = (index: number, next: Slide) => {
    const list = [...props.slides];
    list[index] = next;
    props.onSlidesChange(list);
  };

  const update = (id: string, changes: P, caret?: number) => {
    const index = props.index;
    const current = slide();
    if (index === null || !current) return;
    const elements = current.elements.map((e) =>
      e.id === id ? ({ ...e, props: propsWithChanges(e.props, changes, caret) } as SlideElement) : e,
    );
    replaceSlide(index, { ...current, elements });
    if ('content' in changes || 'fontSize' in changes) {
      clearTimeout(restackTimer);
      restackTimer = setTimeout(() => {
        const now = props.slides[index];
        if (!now) return;
        if (!baselines.has(index)) baselines.set(index, now.elements);
        replaceSlide(index, { ...now, elements: restackTextElements(now.elements, baselines.get(index)) });
      }, RESTACK_DELAY_MS);
    }
  };

  const texts = () => slide()?.elements.filter((e) => e.type === 'text') ?? [];
  const images = () => slide()?.elements.filter((e) => e.type === 'image') ?? [];
  const previewHeight = () => {
    const s = slide();
    const ratio = s?.width && s?.height ? s.height / s.width : 2796 / 1290;
    return Math.round(280 * ratio);
  };

  return (
    <Show when={slide()}>
      {(current) => (
        <div class="rounded-xl border border-edge-subtle bg-surface-card p-4" data-quick-editor>
          <div class="mb-3 flex items-center justify-between">
            <h3 class="text-sm font-semibold text-fg">
              Slide {(props.index ?? 0) + 1}: {current().name}
            </h3>
            <button type="button" aria-label="Close" class="rounded-md px-2 text-fg-hint hover:bg-surface-hover hover:text-fg" onClick={() => props.onIndexChange(null)}>
              ×
            </button>
          </div>
          <div class="flex gap-4">
            <div class="shrink-0 overflow-hidden rounded-lg bg-surface" style={{ width: '280px', height: `${previewHeight()}px` }}>
              <Show when={props.previewImage ?? props.thumbnails?.[props.index ?? 0]}>
                {(src) => <img src={src()} alt="" class="h-full w-full object-cover" />}
              </Show>
            </div>
            <div class="flex min-w-0 flex-1 flex-col gap-4">
              <div class="flex flex-col gap-3">
                <div class="text-[11px] font-medium tracking-wide text-fg-faint uppercase">Text</div>
                <For each={texts()}>
                  {(el) => {
                    const p = () => el.props as P;
                    return (
                      <div class="flex flex-col gap-1.5">
                        <div class="flex items-center gap-2 text-xs">
                          <span class="rounded-full bg-accent-bg px-2 py-0.5 font-medium text-accent">{textBadge(p().fontSize)}</span>
                          <span class="text-fg-faint">{typeof p().fontSize === 'number' ? (p().fontSize as number) : 48}px</span>
                          <span class="truncate text-fg-faint">{str(p().fontFamily, 'Inter')}</span>
                        </div>
                        <RichTextInput
                          content={str(p().content, '')}
                          runs={p().styledRuns as StyledRun[] | undefined}
                          color={str(p().color, '#ffffff')}
                          fontWeight={str(p().fontWeight, 'bold')}
                          fontStyle={str(p().fontStyle, 'normal')}
                          underline={p().textDecoration === 'underline'}
                          fontFamily={str(p().fontFamily, 'Inter, system-ui, sans-serif')}
                          textAlign={str(p().textAlign, 'left')}
                          boxColor={backgroundColorOf(current())}
                          palette={palette()}
                          onContentChange={(content, caret) => update(el.id, { content }, caret)}
                          onStyleChange={(changes) => update(el.id, changes)}
                        />
                      </div>
                    );
                  }}
                </For>
              </div>
              <Show when={images().length > 0}>
                <div class="flex flex-col gap-2">
                  <div class="flex items-center justify-between">
                    <span class="text-[11px] font-medium tracking-wide text-fg-faint uppercase">Images</span>
                    <button type="button" class="text-xs font-medium text-accent hover:underline" onClick={() => setDialogFor(images()[0].id)}>
                      Advanced
                    </button>
                  </div>
                  <For each={images()}>
                    {(el) => {
                      const src = () => str((el.props as P).src, '');
                      return (
                        <div class="flex items-center gap-3 rounded-lg bg-surface p-2">
                          <div class="flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-md bg-surface-hover text-fg-faint">
                            <Show when={src()} fallback={<ImageSmall size={18} />}>
                              <img src={src()} alt="" class="h-full w-full object-cover" />
                            </Show>
                          </div>
                          <div class="min-w-0 flex-1">
                            <div class="truncate font-mono text-xs text-fg">{el.id}</div>
                            <div class="text-xs text-fg-faint">{src() ? 'Image set' : 'No image'}</div>
                          </div>
                          <ImagePicker label="Replace" onPicked={(s) => update(el.id, { src: s })} />
                        </div>
                      );
                    }}
                  </For>
                </div>
              </Show>
            </div>
          </div>
          <Show when={dialogFor() ? current().elements.find((e) => e.id === dialogFor()) : undefined}>
            {(el) => (
              <ResponsiveImageDialog
                elementId={el().id}
                responsiveSrc={(el().props as P).responsiveSrc as Record<string, string> | undefined}
                src={str((el().props as P).src, '')}
                slide={current()}
                onUpdateDefault={(src) => update(el().id, { src })}
                onSave={(map) => update(el().id, { responsiveSrc: map })}
                onClose={() => setDialogFor(null)}
              />
            )}
          </Show>
        </div>
      )}
    </Show>
  );
}
