// The window's page-wide image cache: every drawing of slides in the window (editor canvas,
// slide strip, thumbnails, exports) reads the same decoded images.
import { loadImage, type ImageCache } from './canvasEngine';
import type { Slide } from './model';

export const pageImageCache: ImageCache = new Map();

/**
 * Whether the window may load a source at all: its content policy admits no remote images
 * (the photo service's photos of the template sets), so asking for one only earns a refusal.
 */
export function windowCanLoad(src: string): boolean {
  return !/^https?:/i.test(src);
}

/**
 * The slide as the window shows it: a picture the window cannot load is drawn as the
 * placeholder, the way an empty source is, so a set made with photos still shows where they
 * go. The stored slide keeps its addresses (the renderer fetches them when it can).
 */
export function asWindowShows(slide: Slide): Slide {
  let changed = false;
  const elements = slide.elements.map((el) => {
    if (el.type !== 'image') return el;
    const props = el.props as Record<string, unknown>;
    const src = props.src;
    const responsive = props.responsiveSrc as Record<string, unknown> | undefined;
    const remoteResponsive = responsive ? Object.entries(responsive).filter(([, v]) => typeof v === 'string' && !windowCanLoad(v)) : [];
    if (!(typeof src === 'string' && !windowCanLoad(src)) && remoteResponsive.length === 0) return el;
    changed = true;
    const next: Record<string, unknown> = { ...props };
    if (typeof src === 'string' && !windowCanLoad(src)) next.src = '';
    if (responsive && remoteResponsive.length > 0) {
      next.responsiveSrc = Object.fromEntries(Object.entries(responsive).filter(([, v]) => !(typeof v === 'string' && !windowCanLoad(v))));
    }
    return { ...el, props: next } as typeof el;
  });
  return changed ? { ...slide, elements } : slide;
}

/**
 * Loads `src` into the cache unless it is there already. A failed load settles without an
 * entry, so a later request tries again. Resolves to whether the image is now cached.
 */
export async function requestImage(
  src: string,
  cache: ImageCache = pageImageCache,
  load: (src: string) => Promise<CanvasImageSource | null> = loadImage,
): Promise<boolean> {
  if (cache.has(src)) return true;
  if (!windowCanLoad(src)) return false;
  const img = await load(src);
  if (!img) return false;
  cache.set(src, img);
  return true;
}
