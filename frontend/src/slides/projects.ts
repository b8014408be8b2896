// Screenshot projects as the back end stores them, and the drawing of their thumbnails.
import { invoke } from '../shell';
import { renderTemplateScaled, type ImageCache } from './canvasEngine';
import { asWindowShows, requestImage } from './imageCache';
import type { Slide } from './model';

export interface ScreenshotProject {
  id: number;
  name: string;
  slides_json: string;
  image_assets: string;
  thumbnail: string;
  created_at: string;
  updated_at: string;
}

export function listProjects(): Promise<ScreenshotProject[]> {
  return invoke<ScreenshotProject[]>('cmd_get_screenshot_projects');
}

export function getProject(id: number): Promise<ScreenshotProject> {
  return invoke<ScreenshotProject>('cmd_get_screenshot_project', { id });
}

export function deleteProject(id: number): Promise<unknown> {
  return invoke('cmd_delete_screenshot_project', { id });
}

/** Stores a project (id 0 makes a new one); resolves to its id. */
export function saveProject(id: number, name: string, slides: readonly Slide[], thumbnail: string): Promise<number> {
  return invoke<number>('cmd_save_screenshot_project', {
    project: { id, name, slides_json: JSON.stringify(slides), image_assets: '{}', thumbnail, created_at: '', updated_at: '' },
  });
}

/** Loads every source into the cache, one after another; failures leave it out. */
export async function loadSources(sources: Iterable<string>, cache: ImageCache): Promise<void> {
  for (const src of sources) await requestImage(src, cache);
}

/** A slide drawn at width x height (times `scale` pixels) as a PNG data URL. */
export function slideThumbnail(slide: Slide, width: number, height: number, cache: ImageCache, scale = 1): string {
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  const ctx = canvas.getContext('2d');
  if (!ctx) return '';
  renderTemplateScaled(ctx, asWindowShows(slide), canvas.width, canvas.height, cache);
  return canvas.toDataURL('image/png');
}

// Thumbnails of many slides are drawn a few at a time, in short tasks with input and scrolling
// handled between them, so that a page full of them stays responsive while they appear.
const TASK_BUDGET_MS = 12;
const drawQueue: (() => void)[] = [];
let drawScheduled = false;

function runDrawQueue(): void {
  const until = performance.now() + TASK_BUDGET_MS;
  do {
    drawQueue.shift()?.();
  } while (drawQueue.length > 0 && performance.now() < until);
  if (drawQueue.length > 0) setTimeout(runDrawQueue, 0);
  else drawScheduled = false;
}

/** `slideThumbnail` run in the shared queue of short drawing tasks. */
export function queuedThumbnail(slide: Slide, width: number, height: number, cache: ImageCache): Promise<string> {
  return new Promise((resolve) => {
    drawQueue.push(() => resolve(slideThumbnail(slide, width, height, cache)));
    if (!drawScheduled) {
      drawScheduled = true;
      setTimeout(runDrawQueue, 0);
    }
  });
}
