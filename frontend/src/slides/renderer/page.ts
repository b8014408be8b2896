// The script of renderer.html, the page the back end opens in a headless browser to draw
// slides for the command line. It is the window's drawing code built with the renderer's
// options; the back end calls renderSlide(slide, width, height, format) once per image.
import {
  RENDERER_OPTIONS,
  imageSources,
  loadImage,
  renderTemplateScaled,
  type ImageCache,
  type SlideLike,
} from '../canvasEngine';
import { playImageDataUrl } from '../playImage';

/** A fresh map of the slide's images that loaded; failures are left out. */
export async function loadImages(slide: SlideLike): Promise<ImageCache> {
  const cache: ImageCache = new Map();
  await Promise.all(
    imageSources(slide, RENDERER_OPTIONS).map(async (src) => {
      const img = await loadImage(src);
      if (img) cache.set(src, img);
    }),
  );
  return cache;
}

/** Draws the slide at width x height; a JPEG (quality 0.95) or PNG data URL, or for "play"
 *  the picture Google Play takes (an RGB PNG without alpha, or a JPEG when that is too large). */
export async function renderSlide(
  slide: SlideLike,
  width: number,
  height: number,
  format: string,
): Promise<string> {
  const canvas = document.getElementById('c') as HTMLCanvasElement;
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('No 2D canvas context');
  const cache = await loadImages(slide);
  renderTemplateScaled(ctx, slide, width, height, cache, RENDERER_OPTIONS);
  if (format === 'play') return playImageDataUrl(canvas);
  return format === 'jpeg' ? canvas.toDataURL('image/jpeg', 0.95) : canvas.toDataURL('image/png');
}

const page = globalThis as unknown as Record<string, unknown>;
page.renderSlide = renderSlide;
page.loadImages = loadImages;

// The drawing code itself with both option sets, so that a test can draw a slide the way
// the window does in another browser engine and compare pixels with this page's.
export { RENDERER_OPTIONS, WINDOW_OPTIONS, renderTemplateScaled } from '../canvasEngine';
