// The screenshot builder's pure logic: reading imported files and AI replies (both outside
// input, checked before they reach the editor), export file names and thumbnail sizes.
import { createBackground, DEVICE_SIZES, type DeviceSize, type Slide, type SlideElement } from './model';

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const ELEMENT_TYPES = new Set(['background', 'text', 'image', 'shape']);
const MAX_SIDE = 10000;

function checkElement(value: unknown): SlideElement {
  if (!isObject(value) || typeof value.type !== 'string' || !ELEMENT_TYPES.has(value.type) || !isObject(value.props)) {
    throw new Error('Invalid element');
  }
  const id = typeof value.id === 'string' && value.id !== '' ? value.id : `el_import_${Math.random().toString(36).slice(2, 10)}`;
  return { id, type: value.type as SlideElement['type'], props: value.props as SlideElement['props'] };
}

/**
 * One slide of an imported file: a name (text), a width and a height (positive numbers up to
 * 10000) and a list of elements of the known types, each with its props.
 */
export function checkSlide(value: unknown, fallbackName: string): Slide {
  if (!isObject(value)) throw new Error('Invalid');
  const { width, height } = value;
  const okSide = (n: unknown) => typeof n === 'number' && Number.isFinite(n) && n > 0 && n <= MAX_SIDE;
  if (!okSide(width) || !okSide(height)) throw new Error('Invalid');
  const elements = value.elements === undefined ? [] : value.elements;
  if (!Array.isArray(elements)) throw new Error('Invalid');
  return {
    name: typeof value.name === 'string' ? value.name : fallbackName,
    width: width as number,
    height: height as number,
    elements: elements.map(checkElement),
  };
}

export type ImportedFile = { kind: 'document'; slides: Slide[] } | { kind: 'slide'; slide: Slide };

/**
 * Reads an imported JSON file: {"slides": [...]} is a whole document, anything else one slide.
 * Throws an Error whose message the page shows after "Invalid file: ".
 */
export function parseImportFile(text: string): ImportedFile {
  const value: unknown = JSON.parse(text);
  if (isObject(value) && Array.isArray(value.slides)) {
    return { kind: 'document', slides: value.slides.map((s, i) => checkSlide(s, `Slide ${i + 1}`)) };
  }
  return { kind: 'slide', slide: checkSlide(value, 'Imported') };
}

/**
 * An AI reply: the JSON of one slide. Only backgrounds, texts and images with props are kept,
 * and a slide that does not start with a background gets a dark one in front.
 */
export function sanitizeAiSlide(text: string): Slide {
  const value: unknown = JSON.parse(text);
  if (!isObject(value)) throw new Error('The reply is not a slide');
  const raw = Array.isArray(value.elements) ? value.elements : [];
  const elements: SlideElement[] = raw
    .filter((e): e is Record<string, unknown> => isObject(e) && (e.type === 'background' || e.type === 'text' || e.type === 'image') && isObject(e.props))
    .map((e) => checkElement(e));
  if (elements.length === 0 || elements[0].type !== 'background') elements.unshift(createBackground({ fill: '#0a0a0a' }));
  const side = (n: unknown, d: number) => (typeof n === 'number' && Number.isFinite(n) && n > 0 && n <= MAX_SIDE ? n : d);
  return {
    name: typeof value.name === 'string' && value.name !== '' ? value.name : 'AI Template',
    width: side(value.width, 1290),
    height: side(value.height, 2796),
    elements,
  };
}

/** The sizes an export covers: every device size for "all", else the one named. */
export function exportSizes(choice: string): DeviceSize[] {
  if (choice === 'all') return [...DEVICE_SIZES];
  const size = DEVICE_SIZES.find((s) => `${s.width}x${s.height}` === choice);
  return size ? [size] : [DEVICE_SIZES[0]];
}

/** "slide-3-2048x2732.png" when several sizes are exported, else "slide-3.png" (numbers from 1). */
export function exportFileName(slideIndex: number, size: { width: number; height: number }, severalSizes: boolean): string {
  return severalSizes ? `slide-${slideIndex + 1}-${size.width}x${size.height}.png` : `slide-${slideIndex + 1}.png`;
}

/** The export button's text: "Export 40 Images". */
export function exportButtonLabel(slides: number, choice: string): string {
  const n = choice === 'all' ? slides * DEVICE_SIZES.length : slides;
  return `Export ${n} Image${n > 1 ? 's' : ''}`;
}

/** A thumbnail's height for a width, keeping the slide's proportions. */
export function thumbHeight(width: number, slide: { width: number; height: number }): number {
  return Math.round((width * slide.height) / slide.width);
}

/** A stored date (UTC, without zone) as a short local date; the stored text when unreadable. */
export function formatProjectDate(updatedAt: string, locale?: string): string {
  const date = new Date(`${updatedAt.replace(' ', 'T')}Z`);
  if (Number.isNaN(date.getTime())) return updatedAt;
  try {
    return date.toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
  } catch {
    return updatedAt;
  }
}
