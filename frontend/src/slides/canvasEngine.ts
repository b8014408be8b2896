// Draws a slide onto a canvas 2D context at any pixel size, scaled from its design size.
//
// This one file is the drawing code of both the window (editor canvas, thumbnails, exports)
// and the headless renderer page the back end opens for the command line. The page is built
// from it with RENDERER_OPTIONS; everything else about the drawing is shared, so the window
// and the command line draw a slide alike.
//
// Slides arrive from files and from the AI unvalidated: every prop is read with a default,
// and a value the canvas cannot use is skipped rather than thrown on.

export type Props = Record<string, unknown>;

export interface SlideLike {
  width?: unknown;
  height?: unknown;
  elements: Array<{ type?: unknown; props?: unknown }>;
}

/** The natural-size fields that drawing reads besides the image itself. */
export type LoadedImage = CanvasImageSource & {
  naturalWidth?: number;
  naturalHeight?: number;
};

/** Source text (data URL or address) to a loaded image. Only loaded images are entered. */
export type ImageCache = Map<string, LoadedImage>;

export interface EngineOptions {
  /** Honour `objectPosition` when cropping a "cover" image; otherwise always centred. */
  objectPosition: boolean;
  /** Draw `responsiveSrc[<w>x<h>]` instead of `src` at exactly that pixel size. */
  responsiveSrc: boolean;
}

export const WINDOW_OPTIONS: Readonly<EngineOptions> = {
  objectPosition: true,
  responsiveSrc: true,
};

export const RENDERER_OPTIONS: Readonly<EngineOptions> = {
  objectPosition: false,
  responsiveSrc: false,
};

type Ctx = CanvasRenderingContext2D;

// ---- reading props ----

function toNumber(v: unknown): number {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return NaN;
}

/** A missing, zero, empty or unusable value takes the default. */
function orNum(v: unknown, fallback: number): number {
  const n = toNumber(v);
  return n && Number.isFinite(n) ? n : fallback;
}

function orStr(v: unknown, fallback: string): string {
  return typeof v === 'string' && v !== '' ? v : fallback;
}

/** Only a missing value takes the default: an opacity of 0 stays 0. */
function opacityOf(v: unknown): number {
  const n = toNumber(v);
  return v === undefined || v === null || !Number.isFinite(n) ? 1 : n;
}

function asObject(v: unknown): Props {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Props) : {};
}

const DEG = Math.PI / 180;

// ---- fonts ----

// A name the font shorthand takes unquoted: identifiers only ("Inter", "sans-serif"). A name
// with a space, or a word starting with a digit ("Font Awesome 6 Free"), makes the canvas
// reject the whole font text and keep drawing in its old font.
const PLAIN_FAMILY = /^-?[A-Za-z_\u00A0-\uFFFF][\w\u00A0-\uFFFF-]*$/;

function isQuoted(name: string): boolean {
  return name.startsWith('"') || name.startsWith("'");
}

/** Quotes each family name that is not a plain identifier: "Helvetica Neue", Inter, sans-serif. */
export function quoteFamilyList(family: string): string {
  return family
    .split(',')
    .map((name) => name.trim())
    .map((name) =>
      name === '' || isQuoted(name) || PLAIN_FAMILY.test(name)
        ? name
        : `"${name.replace(/["\\]/g, (c) => `\\${c}`)}"`,
    )
    .join(', ');
}

// Faces templates name that Linux machines lack, each followed by the installed faces closest
// to it. Gelasio has Georgia's metrics; Debian does not package it, so C059 (Century
// Schoolbook, fonts-urw-base35) comes next: its bold runs within 2% of Georgia's widths, where
// the browsers' own stand-ins are 15% narrower or a sans face, and headlines wrap elsewhere.
const STAND_INS: Readonly<Record<string, readonly string[]>> = {
  georgia: ['Gelasio', 'C059'],
};

function bareName(name: string): string {
  return (isQuoted(name) ? name.slice(1, -1) : name).trim().toLowerCase();
}

/**
 * The family list as the canvas gets it: names quoted where needed, and the stand-ins of a
 * face that may be missing placed right after it. Glyphs that no listed face has (Japanese,
 * emoji) come from the system's fallback fonts (Noto CJK, Noto Color Emoji).
 */
export function canvasFamilyList(family: string): string {
  const names = quoteFamilyList(family).split(', ');
  const present = new Set(names.map(bareName));
  const out: string[] = [];
  for (const name of names) {
    out.push(name);
    for (const standIn of STAND_INS[bareName(name)] ?? []) {
      if (present.has(standIn.toLowerCase())) continue;
      present.add(standIn.toLowerCase());
      out.push(standIn);
    }
  }
  return out.join(', ');
}

export function fontText(style: string, weight: string, size: number, family: string): string {
  return `${style === 'italic' ? 'italic ' : ''}${weight} ${size}px ${family}`;
}

/**
 * Assigns fonts to one context, skipping an assignment whose text equals the last one.
 * It lives for one block of text: the context's save/restore around each element can put
 * an older font back behind our back.
 */
class FontSetter {
  private last: string | null = null;
  constructor(private readonly ctx: Ctx) {}
  set(font: string): void {
    if (font === this.last) return;
    this.ctx.font = font;
    this.last = font;
  }
}

// ---- geometry ----

/** Begins a new path: a rectangle, or one with quadratic corners of radius r (limited). */
export function roundRect(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  if (!(r > 0)) {
    ctx.rect(x, y, w, h);
    return;
  }
  r = Math.min(r, w / 2, h / 2);
  ctx.moveTo(x + r, y);
  ctx.lineTo(x + w - r, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + r);
  ctx.lineTo(x + w, y + h - r);
  ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
  ctx.lineTo(x + r, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - r);
  ctx.lineTo(x, y + r);
  ctx.quadraticCurveTo(x, y, x + r, y);
  ctx.closePath();
}

// ---- fills ----

/**
 * Adds the stops to a gradient. False when the list is missing or empty, or a stop has a
 * position or colour the canvas rejects; the caller then uses the plain colour.
 */
function addStops(gradient: CanvasGradient, stops: unknown): boolean {
  if (!Array.isArray(stops) || stops.length === 0) return false;
  try {
    for (const stop of stops) {
      const s = asObject(stop);
      const position = toNumber(s.position);
      if (!Number.isFinite(position)) return false;
      gradient.addColorStop(position / 100, String(s.color));
    }
  } catch {
    return false;
  }
  return true;
}

/** The fill of one band of a fill stack: a gradient with at least two stops, else `color`. */
export function getFillStyle(
  ctx: Ctx,
  seg: Props,
  x: number,
  y: number,
  w: number,
  h: number,
): string | CanvasGradient {
  const color = orStr(seg.color, '#000000');
  const stops = seg.stops;
  if (!Array.isArray(stops) || stops.length < 2) return color;
  const cx = x + w / 2;
  const cy = y + h / 2;
  let gradient: CanvasGradient;
  if (seg.type === 'linear') {
    const a = orNum(seg.angle, 0) * DEG;
    gradient = ctx.createLinearGradient(
      cx - (Math.cos(a) * w) / 2,
      cy - (Math.sin(a) * h) / 2,
      cx + (Math.cos(a) * w) / 2,
      cy + (Math.sin(a) * h) / 2,
    );
  } else if (seg.type === 'radial') {
    gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, Math.max(w, h) / 2);
  } else {
    return color;
  }
  return addStops(gradient, stops) ? gradient : color;
}

export function renderBackground(ctx: Ctx, p: Props, w: number, h: number): void {
  const opacity = opacityOf(p.opacity);
  ctx.globalAlpha = opacity;
  const stack = asObject(p.fillStack);
  const segments = Array.isArray(stack.segments) ? stack.segments : [];
  if (segments.length > 0) {
    let offset = 0;
    for (const raw of segments) {
      const seg = asObject(raw);
      const fraction = toNumber(seg.percent) / 100 || 0;
      let band: [number, number, number, number];
      if (stack.direction === 'horizontal') band = [offset, 0, w * fraction, h];
      else if (stack.direction === 'vertical') band = [0, offset, w, h * fraction];
      else band = [0, 0, w, h];
      ctx.save();
      ctx.globalAlpha = opacity * opacityOf(seg.opacity);
      ctx.fillStyle = getFillStyle(ctx, seg, ...band);
      ctx.fillRect(...band);
      ctx.restore();
      offset += stack.direction === 'horizontal' ? band[2] : band[3];
    }
    return;
  }
  const fill = orStr(p.fill, '#000000');
  let style: string | CanvasGradient = fill;
  const g = asObject(p.gradient);
  if (p.gradient && typeof p.gradient === 'object') {
    let gradient: CanvasGradient;
    if (g.type === 'radial') {
      gradient = ctx.createRadialGradient(w / 2, h / 2, 0, w / 2, h / 2, Math.max(w, h) / 2);
    } else {
      const a = orNum(g.angle, 0) * DEG;
      gradient = ctx.createLinearGradient(
        w / 2 - (Math.cos(a) * w) / 2,
        h / 2 - (Math.sin(a) * h) / 2,
        w / 2 + (Math.cos(a) * w) / 2,
        h / 2 + (Math.sin(a) * h) / 2,
      );
    }
    if (addStops(gradient, g.stops)) style = gradient;
  }
  ctx.fillStyle = style;
  ctx.fillRect(0, 0, w, h);
}

// ---- text ----

export interface TextSegment {
  text: string;
  fill: string;
  weight: string;
  style: string;
  underline: boolean;
}

/**
 * Cuts the text at the runs' bounds (UTF-16 offsets). Text outside every run takes the
 * defaults; a run does not inherit the element's underline. Runs reaching past the end are
 * cut at the end; a run that overlaps the one before it starts where that one ended.
 */
export function buildSegments(
  text: string,
  runs: unknown,
  defaultFill: string,
  defaultWeight: string,
  defaultStyle: string,
  defaultUnderline: boolean,
): TextSegment[] {
  const plain = (t: string): TextSegment => ({
    text: t,
    fill: defaultFill,
    weight: defaultWeight,
    style: defaultStyle,
    underline: defaultUnderline,
  });
  if (!Array.isArray(runs) || runs.length === 0) return [plain(text)];
  const sorted = runs
    .map((r) => asObject(r))
    .map((r, i) => ({ r, i }))
    .sort((a, b) => toNumber(a.r.start) - toNumber(b.r.start) || a.i - b.i)
    .map(({ r }) => r);
  const clamp = (v: unknown) => Math.min(text.length, Math.max(0, Math.trunc(toNumber(v)) || 0));
  const out: TextSegment[] = [];
  let pos = 0;
  for (const run of sorted) {
    const start = Math.max(clamp(run.start), pos);
    const end = Math.max(clamp(run.end), start);
    if (start > pos) out.push(plain(text.slice(pos, start)));
    out.push({
      text: text.slice(start, end),
      fill: orStr(run.fill, defaultFill),
      weight: orStr(run.fontWeight, defaultWeight),
      style: orStr(run.fontStyle, defaultStyle),
      underline: run.underline === true,
    });
    pos = end;
  }
  if (pos < text.length) out.push(plain(text.slice(pos)));
  return out;
}

/** Greedy word wrap at single spaces; a word wider than the box stays whole. */
function wrapWords(text: string, maxWidth: number, measure: (s: string) => number): string[] {
  const lines: string[] = [];
  let line = '';
  for (const word of text.split(' ')) {
    const candidate = line === '' ? word : `${line} ${word}`;
    if (measure(candidate) > maxWidth && line !== '') {
      lines.push(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (line !== '') lines.push(line);
  return lines;
}

function lineLeft(align: string, cx: number, maxWidth: number, lw: number): number {
  if (align === 'center') return cx - lw / 2;
  if (align === 'right') return cx + maxWidth / 2 - lw;
  return cx - maxWidth / 2;
}

function underline(ctx: Ctx, x: number, y: number, width: number, fontSize: number, color: string) {
  ctx.strokeStyle = color;
  ctx.lineWidth = fontSize * 0.05;
  ctx.beginPath();
  ctx.moveTo(x, y + fontSize * 0.35);
  ctx.lineTo(x + width, y + fontSize * 0.35);
  ctx.stroke();
}

// A "middle" baseline is not where every engine puts it: WebKit (the window) centres on the
// font's ascent and descent, Chromium (the headless renderer) on half the x-height, and text
// in the command line's pictures sat several pixels off the window's. So the middle is placed
// by hand from the font's ascent and descent, which both report alike; `m` must be measured
// with the alphabetic baseline. A context without those metrics keeps its own "middle".
function fillMiddle(ctx: Ctx, text: string, x: number, y: number, m: TextMetrics): void {
  const ascent = m.fontBoundingBoxAscent;
  const descent = m.fontBoundingBoxDescent;
  if (Number.isFinite(ascent) && Number.isFinite(descent)) {
    ctx.fillText(text, x, y + (ascent - descent) / 2);
    return;
  }
  ctx.textBaseline = 'middle';
  ctx.fillText(text, x, y);
  ctx.textBaseline = 'alphabetic';
}

interface Glyph {
  ch: string;
  fill: string;
  weight: string;
  style: string;
  underline: boolean;
}

export function drawStyledText(
  ctx: Ctx,
  text: string,
  runs: unknown,
  cx: number,
  cy: number,
  maxWidth: number,
  fontSize: number,
  lineHeight: number,
  fontFamily: string,
  defaultWeight: string,
  defaultStyle: string,
  defaultFill: string,
  defaultUnderline: boolean,
  textAlign: string,
): void {
  const fonts = new FontSetter(ctx);
  const pitch = fontSize * lineHeight;
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';

  if (!Array.isArray(runs) || runs.length === 0) {
    fonts.set(fontText(defaultStyle, defaultWeight, fontSize, fontFamily));
    ctx.fillStyle = defaultFill;
    const lines = wrapWords(text, maxWidth, (s) => ctx.measureText(s).width);
    const top = cy - (lines.length * pitch) / 2 + pitch / 2;
    lines.forEach((line, i) => {
      const y = top + i * pitch;
      const m = ctx.measureText(line);
      const lw = m.width;
      const left = lineLeft(textAlign, cx, maxWidth, lw);
      fillMiddle(ctx, line, left, y, m);
      if (defaultUnderline) underline(ctx, left, y, lw, fontSize, defaultFill);
    });
    return;
  }

  const glyphs: Glyph[] = [];
  for (const seg of buildSegments(text, runs, defaultFill, defaultWeight, defaultStyle, defaultUnderline)) {
    for (const ch of seg.text) glyphs.push({ ch, ...seg });
  }
  const fontOf = (g: Glyph) => fontText(g.style, g.weight, fontSize, fontFamily);

  // Wrap by characters, preferring the last space of the line.
  const widths: number[] = [];
  const lines: Array<[number, number]> = [];
  let lineStart = 0;
  let lineWidth = 0;
  let lastSpace = -1;
  glyphs.forEach((g, i) => {
    fonts.set(fontOf(g));
    const w = ctx.measureText(g.ch).width;
    widths.push(w);
    if (g.ch === ' ') lastSpace = i;
    if (lineWidth + w > maxWidth && i > lineStart) {
      if (lastSpace > lineStart) {
        lines.push([lineStart, lastSpace]);
        lineStart = lastSpace + 1;
        lineWidth = 0;
        for (let k = lineStart; k <= i; k++) lineWidth += widths[k];
      } else {
        lines.push([lineStart, i]);
        lineStart = i;
        lineWidth = w;
      }
      lastSpace = -1;
    } else {
      lineWidth += w;
    }
  });
  if (lineStart < glyphs.length) lines.push([lineStart, glyphs.length]);

  const top = cy - (lines.length * pitch) / 2 + pitch / 2;
  lines.forEach(([from, to], li) => {
    const y = top + li * pitch;
    let lw = 0;
    for (let k = from; k < to; k++) lw += widths[k];
    let pen = lineLeft(textAlign, cx, maxWidth, lw);
    let k = from;
    while (k < to) {
      const g = glyphs[k];
      let batch = '';
      while (
        k < to &&
        glyphs[k].fill === g.fill &&
        glyphs[k].weight === g.weight &&
        glyphs[k].style === g.style &&
        glyphs[k].underline === g.underline
      ) {
        batch += glyphs[k].ch;
        k++;
      }
      fonts.set(fontOf(g));
      ctx.fillStyle = g.fill;
      const m = ctx.measureText(batch);
      fillMiddle(ctx, batch, pen, y, m);
      const bw = m.width;
      if (g.underline) underline(ctx, pen, y, bw, fontSize, g.fill);
      pen += bw;
    }
  });
}

export function renderText(ctx: Ctx, p: Props): void {
  ctx.globalAlpha = opacityOf(p.opacity);
  if (p.shadow === true) {
    ctx.shadowColor = orStr(p.shadowColor, 'rgba(0,0,0,0.5)');
    ctx.shadowBlur = orNum(p.shadowBlur, 10);
    ctx.shadowOffsetX = orNum(p.shadowOffsetX, 0);
    ctx.shadowOffsetY = orNum(p.shadowOffsetY, 4);
  }
  let cx = orNum(p.x, 0);
  let cy = orNum(p.y, 0);
  const rotation = orNum(p.rotation, 0);
  if (rotation !== 0) {
    ctx.translate(cx, cy);
    ctx.rotate(rotation * DEG);
    cx = 0;
    cy = 0;
  }
  const family = orStr(p.fontFamily, 'sans-serif');
  drawStyledText(
    ctx,
    typeof p.content === 'string' ? p.content : '',
    p.styledRuns,
    cx,
    cy,
    orNum(p.width, 1000),
    orNum(p.fontSize, 48),
    orNum(p.lineHeight, 1.2),
    canvasFamilyList(family),
    orStr(p.fontWeight, 'bold'),
    orStr(p.fontStyle, 'normal'),
    orStr(p.color, '#ffffff'),
    p.textDecoration === 'underline',
    orStr(p.textAlign, 'center'),
  );
}

let measureCtx: Ctx | null = null;

/** Replaces the off-screen measuring context (tests; pages without a document). */
export function setMeasureContext(ctx: Ctx | null): void {
  measureCtx = ctx;
}

function measuringContext(): Ctx {
  if (!measureCtx) {
    const ctx = document.createElement('canvas').getContext('2d');
    if (!ctx) throw new Error('No 2D canvas context for measuring text');
    measureCtx = ctx;
  }
  return measureCtx;
}

/** The height of a wrapped text block in whole pixels (at least one line); runs ignored. */
export function measureTextHeight(
  text: string,
  fontSize: number,
  fontFamily: string,
  fontWeight: string,
  fontStyle: string,
  maxWidth: number,
  lineHeight: number,
): number {
  const ctx = measuringContext();
  ctx.font = fontText(fontStyle, fontWeight, fontSize, canvasFamilyList(fontFamily));
  const lines = wrapWords(text, maxWidth, (s) => ctx.measureText(s).width).length;
  return Math.round(Math.max(1, lines) * fontSize * lineHeight);
}

// ---- images ----

export function renderImage(
  ctx: Ctx,
  p: Props,
  imageCache: ImageCache,
  options: EngineOptions = WINDOW_OPTIONS,
): void {
  const x = orNum(p.x, 0);
  const y = orNum(p.y, 0);
  const w = orNum(p.width, 400);
  const h = orNum(p.height, 600);
  const r = orNum(p.borderRadius, 0);
  const opacity = opacityOf(p.opacity);
  const rotation = orNum(p.rotation, 0) * DEG;
  const rx = orNum(p.rotateX, 0) * DEG;
  const ry = orNum(p.rotateY, 0) * DEG;
  const tilted = Math.abs(rx) > 0.01 || Math.abs(ry) > 0.01;
  const borderWidth = orNum(p.borderWidth, 0);
  const borderColor = orStr(p.borderColor, '#000000');
  const src = typeof p.src === 'string' ? p.src : '';

  const place = () => {
    ctx.translate(x, y);
    ctx.rotate(rotation);
    if (tilted) ctx.transform(Math.cos(ry), 0.5 * Math.sin(rx), -0.5 * Math.sin(ry), Math.cos(rx), 0, 0);
  };
  const shadowPass = () => {
    if (p.shadow !== true) return;
    ctx.save();
    place();
    ctx.shadowColor = orStr(p.shadowColor, 'rgba(0,0,0,0.3)');
    ctx.shadowBlur = orNum(p.shadowBlur, 20);
    ctx.shadowOffsetX = orNum(p.shadowOffsetX, 0);
    ctx.shadowOffsetY = orNum(p.shadowOffsetY, 10);
    ctx.fillStyle = 'rgba(0,0,0,1)';
    roundRect(ctx, -w / 2, -h / 2, w, h, r);
    ctx.fill();
    ctx.restore();
  };

  if (src === '') {
    ctx.globalAlpha = opacity;
    shadowPass();
    ctx.save();
    place();
    if (borderWidth > 0) {
      ctx.strokeStyle = borderColor;
      ctx.lineWidth = borderWidth;
      roundRect(ctx, -w / 2, -h / 2, w, h, r);
      ctx.stroke();
    }
    ctx.globalAlpha = opacity * 0.3;
    ctx.fillStyle = '#374151';
    roundRect(ctx, -w / 2, -h / 2, w, h, r);
    ctx.fill();
    ctx.globalAlpha = opacity * 0.5;
    ctx.fillStyle = '#6b7280';
    ctx.font = `${Math.round(Math.min(w, h) * 0.06)}px sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('Drop image here', 0, 0);
    ctx.restore();
    return;
  }

  const img = imageCache.get(src);
  if (!img) return;
  const iw = img.naturalWidth ?? (img as { width?: number }).width ?? 0;
  const ih = img.naturalHeight ?? (img as { height?: number }).height ?? 0;
  if (!(iw > 0 && ih > 0)) return;

  ctx.globalAlpha = opacity;
  shadowPass();
  const fit = orStr(p.objectFit, 'cover');
  const position = options.objectPosition ? orStr(p.objectPosition, 'center') : 'center';
  ctx.save();
  place();
  roundRect(ctx, -w / 2, -h / 2, w, h, r);
  ctx.clip();
  if (fit === 'cover') {
    const scale = Math.max(w / iw, h / ih);
    const sw = w / scale;
    const sh = h / scale;
    const sx = position.includes('left') ? 0 : position.includes('right') ? iw - sw : (iw - sw) / 2;
    const sy = position.includes('top') ? 0 : position.includes('bottom') ? ih - sh : (ih - sh) / 2;
    ctx.drawImage(img, sx, sy, sw, sh, -w / 2, -h / 2, w, h);
  } else if (fit === 'contain') {
    const scale = Math.min(w / iw, h / ih);
    const dw = iw * scale;
    const dh = ih * scale;
    ctx.drawImage(img, -dw / 2, -dh / 2, dw, dh);
  } else {
    ctx.drawImage(img, 0, 0, iw, ih, -w / 2, -h / 2, w, h);
  }
  ctx.restore();
  if (borderWidth !== 0) {
    ctx.save();
    place();
    ctx.strokeStyle = borderColor;
    ctx.lineWidth = borderWidth;
    roundRect(ctx, -w / 2, -h / 2, w, h, r);
    ctx.stroke();
    ctx.restore();
  }
}

// ---- the slide ----

const SCALED_EVERYWHERE = ['borderRadius', 'borderWidth', 'shadowBlur'] as const;

/** An element's props at the target size (the slide's scale, or design pixels when "fixed"). */
export function scaleProps(type: unknown, props: Props, scaleX: number, scaleY: number): Props {
  const p: Props = { ...props };
  const fixed = props.scaleSize === 'fixed';
  const sX = fixed ? 1 : scaleX;
  const sY = fixed ? 1 : scaleY;
  const sMin = fixed ? 1 : Math.min(scaleX, scaleY);
  const n = (key: string) => toNumber(props[key]) || 0;
  p.x = n('x') * scaleX;
  p.y = n('y') * scaleY;
  if (type === 'text') {
    const sText = fixed ? 1 : Math.min(scaleX, scaleY);
    if ('width' in props) p.width = n('width') * scaleX;
    if ('height' in props) p.height = n('height') * sText;
    p.fontSize = Math.round(orNum(props.fontSize, 48) * sText);
  } else {
    if ('width' in props) p.width = n('width') * sX;
    if ('height' in props) p.height = n('height') * sY;
  }
  for (const key of SCALED_EVERYWHERE) if (key in props) p[key] = n(key) * sMin;
  if ('shadowOffsetX' in props) p.shadowOffsetX = n('shadowOffsetX') * sX;
  if ('shadowOffsetY' in props) p.shadowOffsetY = n('shadowOffsetY') * sY;
  return p;
}

export function renderTemplateScaled(
  ctx: Ctx,
  template: SlideLike,
  targetW: number,
  targetH: number,
  imageCache: ImageCache,
  options: EngineOptions = WINDOW_OPTIONS,
): void {
  ctx.clearRect(0, 0, targetW, targetH);
  const scaleX = targetW / toNumber(template.width);
  const scaleY = targetH / toNumber(template.height);
  for (const element of template.elements) {
    const el = asObject(element);
    const props = asObject(el.props);
    ctx.save();
    ctx.shadowColor = 'transparent';
    ctx.shadowBlur = 0;
    ctx.globalAlpha = 1;
    if (el.type === 'background') {
      renderBackground(ctx, props, targetW, targetH);
    } else {
      const p = scaleProps(el.type, props, scaleX, scaleY);
      if (el.type === 'text') {
        renderText(ctx, p);
      } else if (el.type === 'image') {
        if (options.responsiveSrc) {
          const chosen = asObject(p.responsiveSrc)[`${targetW}x${targetH}`];
          if (typeof chosen === 'string' && chosen !== '') p.src = chosen;
        }
        renderImage(ctx, p, imageCache, options);
      }
      // Shapes, and types this code does not know, draw nothing.
    }
    ctx.restore();
  }
}

/** Every image source a slide may draw at some size (for loading ahead). */
export function imageSources(slide: SlideLike, options: EngineOptions = WINDOW_OPTIONS): string[] {
  const out = new Set<string>();
  for (const element of slide.elements) {
    const el = asObject(element);
    if (el.type !== 'image') continue;
    const p = asObject(el.props);
    if (typeof p.src === 'string' && p.src !== '') out.add(p.src);
    if (options.responsiveSrc) {
      for (const v of Object.values(asObject(p.responsiveSrc))) {
        if (typeof v === 'string' && v !== '') out.add(v);
      }
    }
  }
  return [...out];
}

/** Loads one image in anonymous cross-origin mode; resolves to null when it fails. */
export function loadImage(src: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}
