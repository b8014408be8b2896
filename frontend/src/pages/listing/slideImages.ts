// Drawing listing slides into pictures (thumbnails, previews, exports, publishing) with the
// shared slide engine.
import { WINDOW_OPTIONS, imageSources, renderTemplateScaled, type ImageCache } from "../../slides/canvasEngine";
import { requestImage } from "../../slides/imageCache";
import type { Slide } from "../../slides/model";
import { playImageDataUrl } from "../../slides/playImage";

/** Loads every picture the slides draw (responsive ones too when `responsive`); a picture that
 *  fails to load is left out. */
export async function loadSlideImages(slides: readonly Slide[], cache: ImageCache, responsive: boolean): Promise<void> {
  const sources = new Set<string>();
  for (const slide of slides) {
    for (const src of imageSources(slide, { ...WINDOW_OPTIONS, responsiveSrc: responsive })) sources.add(src);
  }
  await Promise.all([...sources].map((src) => requestImage(src, cache)));
}

/** A new canvas of `width` x `height` with the slide drawn on it. */
function drawnCanvas(slide: Slide, width: number, height: number, cache: ImageCache): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Canvas drawing is not available");
  renderTemplateScaled(ctx, slide, width, height, cache, { ...WINDOW_OPTIONS, responsiveSrc: true });
  return canvas;
}

/** One slide drawn at `width` x `height` and encoded as a data URL. */
export function drawSlide(
  slide: Slide,
  width: number,
  height: number,
  cache: ImageCache,
  type: "image/png" | "image/jpeg" = "image/png",
  quality?: number,
): string {
  return drawnCanvas(slide, width, height, cache).toDataURL(type, quality);
}

/** One slide drawn at `width` x `height` as Google Play takes it: an RGB PNG without alpha,
 *  or a JPEG when that PNG would pass Play's size limit. */
export async function drawPlaySlide(slide: Slide, width: number, height: number, cache: ImageCache): Promise<string> {
  return playImageDataUrl(drawnCanvas(slide, width, height, cache));
}

/** A base64 data URL as a Blob (decoded here: the page's policy need not allow fetching data:). */
export function dataUrlBlob(url: string): Blob {
  const comma = url.indexOf(",");
  const mime = /^data:([^;,]+)/.exec(url)?.[1] ?? "application/octet-stream";
  const bin = atob(url.slice(comma + 1));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type: mime });
}
