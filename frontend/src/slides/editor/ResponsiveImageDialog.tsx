// A different picture per device size for one image element, with a live preview of the
// slide drawn at the previewed size.
import { createEffect, createSignal, For, on, Show } from 'solid-js';
import { Portal } from 'solid-js/web';
import { CloseOnEscape } from '../../components';
import { renderTemplateScaled, type ImageCache } from '../canvasEngine';
import { asWindowShows, requestImage } from '../imageCache';
import { DEVICE_SIZES, sizeName, type Slide } from '../model';
import { ImageSmall } from './editorIcons';
import { ImagePicker } from './PropertiesPanel';

// The dialog's own pictures, kept while the page is open.
const dialogImages: ImageCache = new Map();

/** The map to store: empty entries dropped; nothing left means no map at all. */
export function cleanResponsiveMap(map: Record<string, string>): Record<string, string> | undefined {
  const out = Object.fromEntries(Object.entries(map).filter(([, v]) => typeof v === 'string' && v !== ''));
  return Object.keys(out).length > 0 ? out : undefined;
}

/**
 * The slide as drawn at one size: the edited element shows the working picture for that
 * size, every other image its own entry for that size.
 */
export function previewSlide(slide: Slide, elementId: string, map: Record<string, string>, key: string): Slide {
  const copy = structuredClone(slide);
  for (const el of copy.elements) {
    if (el.type !== 'image') continue;
    const p = el.props as Record<string, unknown>;
    if (el.id === elementId) {
      if (map[key]) p.src = map[key];
    } else {
      const own = (p.responsiveSrc as Record<string, string> | undefined)?.[key];
      if (own) p.src = own;
    }
  }
  return copy;
}

export function ResponsiveImageDialog(props: {
  elementId: string;
  responsiveSrc?: Record<string, string>;
  src: string;
  slide: Slide;
  onUpdateDefault: (src: string) => void;
  onSave: (map: Record<string, string> | undefined) => void;
  onClose: () => void;
}) {
  // eslint-disable-next-line solid/reactivity -- the working copy starts from the element's map once
  const [map, setMap] = createSignal<Record<string, string>>({ ...(props.responsiveSrc ?? {}) });
  const [previewKey, setPreviewKey] = createSignal(sizeName(DEVICE_SIZES[0]));
  const [preview, setPreview] = createSignal<string>('');
  // eslint-disable-next-line solid/reactivity -- only the first label; a picked default sets it
  const [hasDefault, setHasDefault] = createSignal(props.src !== '');
  const size = () => DEVICE_SIZES.find((d) => sizeName(d) === previewKey()) ?? DEVICE_SIZES[0];

  createEffect(
    on([previewKey, map, () => props.slide], async () => {
      const key = previewKey();
      const slide = asWindowShows(previewSlide(props.slide, props.elementId, map(), key));
      for (const el of slide.elements) {
        const src = (el.props as Record<string, unknown>).src;
        if (el.type === 'image' && typeof src === 'string' && src !== '') await requestImage(src, dialogImages);
      }
      if (key !== previewKey()) return;
      const { width, height } = size();
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      if (!ctx) return;
      renderTemplateScaled(ctx, slide, width, height, dialogImages);
      setPreview(canvas.toDataURL('image/png'));
    }),
  );

  const group = (g: 'apple' | 'android') => DEVICE_SIZES.filter((d) => d.group === g);
  const Row = (p: { d: (typeof DEVICE_SIZES)[number] }) => {
    const key = sizeName(p.d); // eslint-disable-line solid/reactivity -- a row keeps its size
    const has = () => !!map()[key];
    return (
      <div
        class={`flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 text-xs ${
          previewKey() === key ? 'bg-accent-bg ring-1 ring-accent/40' : 'hover:bg-surface-hover'
        }`}
        onClick={() => setPreviewKey(key)}
      >
        <span class="min-w-0 flex-1 truncate text-fg">
          {p.d.label} <span class="text-fg-faint">({key})</span>
        </span>
        <span onClick={(e) => e.stopPropagation()}>
          <ImagePicker
            label={has() ? 'Replace' : 'Upload'}
            class="border-solid py-0.5"
            onPicked={(src) =>
              // eslint-disable-next-line solid/reactivity -- an event's follow-up, nothing to track
              void requestImage(src, dialogImages).then(() => {
                setMap({ ...map(), [key]: src });
                setPreviewKey(key);
              })
            }
          />
        </span>
        <Show when={has()}>
          <button
            type="button"
            title="Remove custom image"
            aria-label="Remove custom image"
            class="rounded px-1.5 text-fg-hint hover:bg-danger-bg hover:text-danger"
            onClick={(e) => {
              e.stopPropagation();
              const next = { ...map() };
              delete next[key];
              setMap(next);
            }}
          >
            ×
          </button>
        </Show>
      </div>
    );
  };

  return (
    <>
      <CloseOnEscape onEscape={() => props.onClose()} />
      <Portal>
        <div class="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm" onClick={() => props.onClose()}>
          <div
            role="dialog"
            aria-label="Responsive Images"
            class="flex max-h-[90vh] w-[760px] max-w-[95vw] flex-col gap-4 overflow-hidden rounded-2xl border border-edge bg-surface-card p-5 shadow-2xl"
            onClick={(e) => e.stopPropagation()}
          >
            <div>
              <h2 class="text-lg font-semibold text-fg">Responsive Images</h2>
              <p class="mt-0.5 text-sm text-fg-faint">Upload different images per screen size. Sizes without a custom image use the default.</p>
            </div>
            <div class="flex min-h-0 gap-5">
              <div class="flex shrink-0 flex-col items-center gap-2">
                <div class="flex h-[480px] w-[280px] items-center justify-center overflow-hidden rounded-xl bg-surface">
                  <Show when={preview()} fallback={<span class="text-fg-faint"><ImageSmall size={40} /></span>}>
                    <img src={preview()} alt="" class="max-h-full max-w-full object-contain" />
                  </Show>
                </div>
                <div class="text-xs text-fg-faint">
                  {size().label} — {size().width} x {size().height}
                </div>
              </div>
              <div class="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto">
                <div>
                  <div class="mb-1 text-[11px] font-medium tracking-wide text-fg-faint uppercase">Default</div>
                  <ImagePicker
                    label={hasDefault() ? 'Change default image...' : 'Upload default image...'}
                    onPicked={(src) =>
                      // eslint-disable-next-line solid/reactivity -- an event's follow-up, nothing to track
                      void requestImage(src, dialogImages).then(() => {
                        setHasDefault(true);
                        props.onUpdateDefault(src);
                      })
                    }
                  />
                </div>
                <div>
                  <div class="mb-1 text-[11px] font-medium tracking-wide text-fg-faint uppercase">Apple</div>
                  <For each={group('apple')}>{(d) => <Row d={d} />}</For>
                </div>
                <div>
                  <div class="mb-1 text-[11px] font-medium tracking-wide text-fg-faint uppercase">Android</div>
                  <For each={group('android')}>{(d) => <Row d={d} />}</For>
                </div>
              </div>
            </div>
            <div class="flex justify-end gap-2">
              <button type="button" class="rounded-lg px-4 py-2 text-sm text-fg-muted hover:bg-surface-hover" onClick={() => props.onClose()}>
                Cancel
              </button>
              <button
                type="button"
                class="rounded-lg bg-emerald-600 px-4 py-2 text-sm font-medium text-white hover:bg-emerald-500"
                onClick={() => {
                  props.onSave(cleanResponsiveMap(map()));
                  props.onClose();
                }}
              >
                Save
              </button>
            </div>
          </div>
        </div>
      </Portal>
    </>
  );
}
