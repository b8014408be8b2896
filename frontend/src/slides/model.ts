// The slide document: a screenshot design is a list of slides, each a small scene of
// elements laid out in design pixels (origin top left, y down; an element's x and y are
// the centre of its box). The same document is edited in the window, stored by the back
// end and drawn by the headless renderer, so every field here is part of a stored format.

export interface GradientStop {
  color: string;
  /** Percent, 0 to 100. */
  position: number;
}

export interface Gradient {
  type: 'linear' | 'radial';
  /** Degrees; linear only. 0 runs left to right, 90 top to bottom. */
  angle?: number;
  stops: GradientStop[];
}

export interface FillSegment {
  /** The band's share of the slide, in percent. */
  percent: number;
  type: 'solid' | 'linear' | 'radial';
  color?: string;
  /** A gradient band needs at least two; with fewer it is filled with `color`. */
  stops?: GradientStop[];
  angle?: number;
  opacity?: number;
}

export interface FillStack {
  direction: 'vertical' | 'horizontal';
  segments: FillSegment[];
}

/**
 * A range of a text's content with its own look. `start` and `end` count UTF-16 code units
 * (JavaScript string indices), half open; runs stay sorted by `start` and never overlap.
 */
export interface StyledRun {
  start: number;
  end: number;
  fill?: string;
  fontWeight?: string;
  fontStyle?: string;
  underline?: boolean;
}

export type ObjectFit = 'cover' | 'contain' | 'fill';
export type ObjectPosition =
  | 'center'
  | 'top'
  | 'bottom'
  | 'left'
  | 'right'
  | 'top-left'
  | 'top-right'
  | 'bottom-left'
  | 'bottom-right';

export interface BackgroundProps {
  fill: string;
  image: null;
  opacity: number;
  gradient: Gradient | null;
  fillStack?: FillStack | null;
}

export interface TextProps {
  content: string;
  x: number;
  y: number;
  width: number;
  height: number;
  fontSize: number;
  fontFamily: string;
  fontWeight: string;
  fontStyle: string;
  color: string;
  textAlign: 'left' | 'center' | 'right';
  opacity: number;
  rotation: number;
  letterSpacing: number;
  lineHeight: number;
  textDecoration: string;
  shadow: boolean;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
  styledRuns?: StyledRun[];
  scaleSize?: 'scale' | 'fixed';
  anchorX?: string;
  anchorY?: string;
}

export interface ImageProps {
  src: string;
  x: number;
  y: number;
  width: number;
  height: number;
  objectFit: ObjectFit;
  objectPosition?: ObjectPosition;
  opacity: number;
  rotation: number;
  borderRadius: number;
  borderWidth: number;
  borderColor: string;
  shadow: boolean;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
  rotateX?: number;
  rotateY?: number;
  /** Per-device sources keyed "<width>x<height>", used when drawn at exactly that size. */
  responsiveSrc?: Record<string, string>;
  scaleSize?: 'scale' | 'fixed';
  anchorX?: string;
  anchorY?: string;
}

export interface ShapeProps {
  shape: string;
  x: number;
  y: number;
  width: number;
  height: number;
  fill: string;
  opacity: number;
  rotation: number;
  borderRadius: number;
  borderWidth: number;
  borderColor: string;
  shadow: boolean;
  shadowColor: string;
  shadowBlur: number;
}

export type ElementType = 'background' | 'text' | 'image' | 'shape';

interface PropsOf {
  background: BackgroundProps;
  text: TextProps;
  image: ImageProps;
  shape: ShapeProps;
}

/**
 * One element of a slide. Slides that come from files or the AI are not validated, so code
 * that draws or edits them reads props defensively; the typed forms describe what the
 * factories and the editor write.
 */
export interface SlideElement<T extends ElementType = ElementType> {
  id: string;
  type: T;
  props: PropsOf[T] & Record<string, unknown>;
}

export interface Slide {
  name: string;
  width: number;
  height: number;
  /** Drawn in list order, the first at the bottom. */
  elements: SlideElement[];
}

// ---- element ids ----

let idCounter = 0;

/** "el_" + a page-wide counter from 1 + "_" + the time in milliseconds in base 36. */
export function generateId(now: number = Date.now()): string {
  idCounter += 1;
  return `el_${idCounter}_${now.toString(36)}`;
}

// ---- factories ----

export const BACKGROUND_DEFAULTS: Readonly<BackgroundProps> = {
  fill: '#0a0a0a',
  image: null,
  opacity: 1,
  gradient: null,
};

export const TEXT_DEFAULTS: Readonly<TextProps> = {
  content: 'Your Text',
  x: 0,
  y: 0,
  width: 400,
  height: 80,
  fontSize: 56,
  fontFamily: 'Inter, system-ui, sans-serif',
  fontWeight: 'bold',
  fontStyle: 'normal',
  color: '#ffffff',
  textAlign: 'center',
  opacity: 1,
  rotation: 0,
  letterSpacing: 0,
  lineHeight: 1.2,
  textDecoration: 'none',
  shadow: false,
  shadowColor: 'rgba(0,0,0,0.5)',
  shadowBlur: 10,
  shadowOffsetX: 0,
  shadowOffsetY: 4,
};

export const IMAGE_DEFAULTS: Readonly<ImageProps> = {
  src: '',
  x: 0,
  y: 0,
  width: 400,
  height: 600,
  objectFit: 'cover',
  opacity: 1,
  rotation: 0,
  borderRadius: 16,
  borderWidth: 0,
  borderColor: '#000000',
  shadow: false,
  shadowColor: 'rgba(0,0,0,0.3)',
  shadowBlur: 20,
  shadowOffsetX: 0,
  shadowOffsetY: 10,
};

export const SHAPE_DEFAULTS: Readonly<ShapeProps> = {
  shape: 'rounded-rect',
  x: 0,
  y: 0,
  width: 300,
  height: 300,
  fill: '#333333',
  opacity: 1,
  rotation: 0,
  borderRadius: 16,
  borderWidth: 0,
  borderColor: '#000000',
  shadow: false,
  shadowColor: 'rgba(0,0,0,0.3)',
  shadowBlur: 20,
};

type Overrides<T> = Partial<T> & Record<string, unknown>;

function create<T extends ElementType>(
  type: T,
  defaults: Readonly<PropsOf[T]>,
  overrides: Overrides<PropsOf[T]>,
): SlideElement<T> {
  // Fresh copies of nested defaults, so that no two elements share an object.
  const props = structuredClone({ ...defaults, ...overrides }) as SlideElement<T>['props'];
  return { id: generateId(), type, props };
}

export function createBackground(overrides: Overrides<BackgroundProps> = {}) {
  return create('background', BACKGROUND_DEFAULTS, overrides);
}
export function createText(overrides: Overrides<TextProps> = {}) {
  return create('text', TEXT_DEFAULTS, overrides);
}
export function createImage(overrides: Overrides<ImageProps> = {}) {
  return create('image', IMAGE_DEFAULTS, overrides);
}
export function createShape(overrides: Overrides<ShapeProps> = {}) {
  return create('shape', SHAPE_DEFAULTS, overrides);
}

// ---- device sizes ----

export type SizeKey =
  | 'iphone55'
  | 'iphone61'
  | 'iphone63'
  | 'iphone65'
  | 'iphone69'
  | 'ipad129'
  | 'ipad13'
  | 'android';

export interface DeviceSize {
  width: number;
  height: number;
  label: string;
  group: 'apple' | 'android';
  /** The back end's name of the size. */
  key: SizeKey;
}

export const DEVICE_SIZES: readonly DeviceSize[] = [
  { width: 1242, height: 2208, label: 'iPhones 5.5"', group: 'apple', key: 'iphone55' },
  { width: 1170, height: 2532, label: 'iPhones 6.1"', group: 'apple', key: 'iphone61' },
  { width: 1206, height: 2622, label: 'iPhones 6.3"', group: 'apple', key: 'iphone63' },
  { width: 1284, height: 2778, label: 'iPhones 6.5"', group: 'apple', key: 'iphone65' },
  { width: 1320, height: 2868, label: 'iPhones 6.9"', group: 'apple', key: 'iphone69' },
  { width: 2048, height: 2732, label: 'iPad Pro (2nd) 12.9"', group: 'apple', key: 'ipad129' },
  { width: 2064, height: 2752, label: 'iPad 13"', group: 'apple', key: 'ipad13' },
  { width: 2160, height: 3840, label: 'Android (16:9)', group: 'android', key: 'android' },
];

/** "1284x2778": how the front end names a size, and the key of `responsiveSrc`. */
export function sizeName(size: { width: number; height: number }): string {
  return `${size.width}x${size.height}`;
}

/** The menu text: iPhones 6.5" (1284x2778). */
export function sizeMenuLabel(size: DeviceSize): string {
  return `${size.label} (${sizeName(size)})`;
}

// ---- exchange files ----

export const EXCHANGE_FILE_NAME = 'screenshots.json';

/** The builder's JSON export: {"slides": [...]} indented by two spaces. */
export function exportSlides(slides: readonly Slide[]): string {
  return JSON.stringify({ slides }, null, 2);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isSlide(value: unknown): value is Slide {
  return (
    isObject(value) &&
    typeof value.width === 'number' &&
    typeof value.height === 'number' &&
    Array.isArray(value.elements)
  );
}

/**
 * Reads an exchange file: {"slides": [Slide, ...]} or one Slide object (which must have a
 * width and a height). Throws an Error with a readable message otherwise.
 */
export function importSlides(text: string): Slide[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    throw new Error(`Invalid JSON: ${e instanceof Error ? e.message : String(e)}`);
  }
  if (isObject(value) && Array.isArray(value.slides)) {
    const slides = value.slides as unknown[];
    const bad = slides.findIndex((s) => !isSlide(s));
    if (bad >= 0) throw new Error(`Slide ${bad + 1} has no width, height or element list`);
    return slides as Slide[];
  }
  if (isSlide(value)) return [{ ...value, name: typeof value.name === 'string' ? value.name : 'Slide 1' }];
  throw new Error('Expected {"slides": [...]} or a single slide with a width and a height');
}

// ---- inline images ----

/** The largest picture a slide holds inline. */
export const MAX_IMAGE_WIDTH = 2048;
export const MAX_IMAGE_HEIGHT = 2732;

/**
 * The size a picked picture is stored at: fitted into 2048 x 2732 with its aspect kept,
 * never enlarged.
 */
export function compressedSize(width: number, height: number): { width: number; height: number } {
  if (width <= MAX_IMAGE_WIDTH && height <= MAX_IMAGE_HEIGHT) return { width, height };
  const scale = Math.min(MAX_IMAGE_WIDTH / width, MAX_IMAGE_HEIGHT / height);
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

/**
 * Prepares a picked file or an image address for a slide: a JPEG data URL (quality 0.85) of
 * at most 2048 x 2732. The canvas code lives in its own small script, loaded on first use.
 */
export async function compressImage(source: Blob | string): Promise<string> {
  const { compressImageNow } = await import('./compressImage');
  return compressImageNow(source);
}
