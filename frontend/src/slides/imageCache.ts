// The window's page-wide image cache: every drawing of slides in the window (editor canvas,
// slide strip, thumbnails, exports) reads the same decoded images.
import { loadImage, type ImageCache } from './canvasEngine';

export const pageImageCache: ImageCache = new Map();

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
  const img = await load(src);
  if (!img) return false;
  cache.set(src, img);
  return true;
}
