// The arithmetic behind the editor panels: alignment and distribution, fill-stack percentages,
// the document's colour palette, the installed-font rules and the font chooser's options.
import { canvasFamilyList } from '../canvasEngine';
import type { FillSegment, FillStack, Slide, SlideElement } from '../model';
import { boxOf, hasGeometry } from './geometry';

export type AlignKind =
  | 'left'
  | 'center-h'
  | 'right'
  | 'top'
  | 'center-v'
  | 'bottom'
  | 'distribute-h'
  | 'distribute-v';

export interface ElementChange {
  id: string;
  changes: Record<string, number>;
}

/**
 * The moves that align the given elements (those without geometry and the background are
 * left out). One element aligns to the slide; several to each other; distribution spaces
 * centres evenly and needs three.
 */
export function alignElements(slide: Slide, ids: readonly string[], kind: AlignKind): ElementChange[] {
  const els = ids
    .map((id) => slide.elements.find((e) => e.id === id))
    .filter((e): e is SlideElement => hasGeometry(e));
  if (els.length === 0) return [];
  const boxes = els.map((e) => ({ id: e.id, ...boxOf(e) }));
  if (boxes.length === 1) {
    const b = boxes[0];
    const one = (changes: Record<string, number>) => [{ id: b.id, changes }];
    switch (kind) {
      case 'left':
        return one({ x: b.width / 2 });
      case 'center-h':
        return one({ x: Math.round(slide.width / 2) });
      case 'right':
        return one({ x: slide.width - b.width / 2 });
      case 'top':
        return one({ y: b.height / 2 });
      case 'center-v':
        return one({ y: Math.round(slide.height / 2) });
      case 'bottom':
        return one({ y: slide.height - b.height / 2 });
      default:
        return [];
    }
  }
  const mean = (vs: number[]) => Math.round(vs.reduce((a, v) => a + v, 0) / vs.length);
  switch (kind) {
    case 'left': {
      const edge = Math.min(...boxes.map((b) => b.x - b.width / 2));
      return boxes.map((b) => ({ id: b.id, changes: { x: edge + b.width / 2 } }));
    }
    case 'right': {
      const edge = Math.max(...boxes.map((b) => b.x + b.width / 2));
      return boxes.map((b) => ({ id: b.id, changes: { x: edge - b.width / 2 } }));
    }
    case 'top': {
      const edge = Math.min(...boxes.map((b) => b.y - b.height / 2));
      return boxes.map((b) => ({ id: b.id, changes: { y: edge + b.height / 2 } }));
    }
    case 'bottom': {
      const edge = Math.max(...boxes.map((b) => b.y + b.height / 2));
      return boxes.map((b) => ({ id: b.id, changes: { y: edge - b.height / 2 } }));
    }
    case 'center-h': {
      const x = mean(boxes.map((b) => b.x));
      return boxes.map((b) => ({ id: b.id, changes: { x } }));
    }
    case 'center-v': {
      const y = mean(boxes.map((b) => b.y));
      return boxes.map((b) => ({ id: b.id, changes: { y } }));
    }
    case 'distribute-h':
    case 'distribute-v': {
      if (boxes.length < 3) return [];
      const axis = kind === 'distribute-h' ? 'x' : 'y';
      const sorted = [...boxes].sort((a, b) => a[axis] - b[axis]);
      const first = sorted[0][axis];
      const step = (sorted[sorted.length - 1][axis] - first) / (sorted.length - 1);
      return sorted.map((b, i) => ({ id: b.id, changes: { [axis]: Math.round(first + step * i) } }));
    }
  }
}

// ---- number fields ----

/** A number field's value: the whole number typed, 0 when empty or not a number. */
export function wholeNumber(text: string): number {
  const n = parseInt(text, 10);
  return Number.isFinite(n) ? n : 0;
}

/** The X and Y fields show the box's left and top edges; typing one moves the centre. */
export function edgeFromCentre(centre: number, size: number): number {
  return Math.round(centre - size / 2);
}
export function centreFromEdge(edge: number, size: number): number {
  return edge + size / 2;
}

// ---- fill stacks ----

export function newFillStack(fill: string | undefined): FillStack {
  return {
    direction: 'vertical',
    segments: [
      { percent: 50, type: 'solid', color: fill || '#0a0a0a', opacity: 1 },
      { percent: 50, type: 'solid', color: '#1a1a2e', opacity: 1 },
    ],
  };
}

/** A percent field's value: the whole number typed, 1 when empty or not a number. */
export function percentValue(text: string): number {
  const n = parseInt(text, 10);
  return Number.isFinite(n) ? n : 1;
}

/**
 * Sets one band's share; with several bands the value is held within 1..99 and the others
 * are rescaled to share the rest (each at least 1, so the sum may end a little off 100).
 */
export function setSegmentPercent(stack: FillStack, index: number, value: number): FillStack {
  const segments = stack.segments.map((s) => ({ ...s }));
  if (segments.length <= 1) {
    if (segments[index]) segments[index].percent = Math.max(1, value);
    return { ...stack, segments };
  }
  const next = Math.min(99, Math.max(1, value));
  const othersSum = segments.reduce((sum, s, i) => (i === index ? sum : sum + (Number(s.percent) || 0)), 0);
  segments.forEach((s, i) => {
    if (i === index) s.percent = next;
    else if (othersSum > 0) s.percent = Math.max(1, Math.round(((Number(s.percent) || 0) * (100 - next)) / othersSum));
  });
  return { ...stack, segments };
}

/** A new solid band taking an even share; the others shrink in proportion. */
export function addSegment(stack: FillStack): FillStack {
  const share = Math.round(100 / (stack.segments.length + 1));
  const segments: FillSegment[] = stack.segments.map((s) => ({
    ...s,
    percent: Math.round(((Number(s.percent) || 0) * (100 - share)) / 100),
  }));
  segments.push({ percent: share, type: 'solid', color: '#333333', opacity: 1 });
  return { ...stack, segments };
}

/** Removes a band and scales the rest back to 100; null when none is left (no stack). */
export function removeSegment(stack: FillStack, index: number): FillStack | null {
  const rest = stack.segments.filter((_, i) => i !== index);
  if (rest.length === 0) return null;
  const sum = rest.reduce((a, s) => a + (Number(s.percent) || 0), 0);
  const segments = rest.map((s) => ({
    ...s,
    percent: sum > 0 ? Math.round(((Number(s.percent) || 0) * 100) / sum) : s.percent,
  }));
  return { ...stack, segments };
}

/** Solid to a top-to-bottom linear gradient from its colour to white, and back. */
export function toggleSegmentType(seg: FillSegment): FillSegment {
  if (seg.type === 'solid') {
    return {
      ...seg,
      type: 'linear',
      stops: [
        { color: seg.color || '#000', position: 0 },
        { color: '#fff', position: 100 },
      ],
      angle: 180,
    };
  }
  const solid: FillSegment = { ...seg, type: 'solid' };
  delete solid.stops;
  delete solid.angle;
  return solid;
}

// ---- palette ----

function asRecord(v: unknown): Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}
function list(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}

/**
 * Every colour the document uses, in order of first appearance, duplicates (ignoring letter
 * case) dropped: backgrounds' fills, fill-band and gradient stop colours, texts' colours and
 * their runs' fills.
 */
export function extractPalette(slides: readonly Slide[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (c: unknown) => {
    if (typeof c !== 'string' || c === '') return;
    const key = c.toLowerCase();
    if (seen.has(key)) return;
    seen.add(key);
    out.push(c);
  };
  for (const slide of slides) {
    for (const el of slide.elements) {
      const p = asRecord(el.props);
      if (el.type === 'background') {
        add(p.fill);
        for (const seg of list(asRecord(p.fillStack).segments)) {
          add(asRecord(seg).color);
          for (const stop of list(asRecord(seg).stops)) add(asRecord(stop).color);
        }
        for (const stop of list(asRecord(p.gradient).stops)) add(asRecord(stop).color);
      } else if (el.type === 'text') {
        add(p.color);
        for (const run of list(p.styledRuns)) add(asRecord(run).fill);
      }
    }
  }
  return out;
}

/** The colour behind a slide's texts: the first fill band's colour, else the plain fill. */
export function backgroundColorOf(slide: Slide | undefined): string | undefined {
  const bg = slide?.elements.find((e) => e.type === 'background');
  if (!bg) return undefined;
  const p = asRecord(bg.props);
  const first = asRecord(list(asRecord(p.fillStack).segments)[0]);
  if (typeof first.color === 'string' && first.color !== '') return first.color;
  return typeof p.fill === 'string' ? p.fill : undefined;
}

// ---- fonts ----

function quoted(name: string): string {
  return `"${name.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

/** One @font-face rule per installed family, so the canvas can draw with it by name. */
export function systemFontRules(families: readonly string[]): string {
  return families.map((f) => `@font-face { font-family: ${quoted(f)}; src: local(${quoted(f)}); }`).join('\n');
}

export interface FontOption {
  /** What choosing the option stores as `fontFamily`. */
  value: string;
  /** The face the option is shown in. */
  face: string;
}

export const FALLBACK_FONTS: readonly FontOption[] = [
  { value: 'Inter', face: 'Inter, system-ui, sans-serif' },
  { value: 'Georgia', face: 'Georgia, serif' },
  { value: 'Arial', face: 'Arial, sans-serif' },
  { value: 'Helvetica Neue', face: 'Helvetica Neue, sans-serif' },
  { value: 'Courier New', face: 'Courier New, monospace' },
  { value: 'Times New Roman', face: 'Times New Roman, serif' },
];

/** The first family of a family list, trimmed and without surrounding quotes. */
export function firstFamily(fontFamily: string | undefined): string {
  const first = (fontFamily ?? '').split(',')[0].trim();
  return first.replace(/^(["'])(.*)\1$/, '$2');
}

/** The chooser's options: the installed families (or six fixed ones), the element's own first. */
export function fontOptions(systemFonts: readonly string[], fontFamily: string | undefined): FontOption[] {
  const options: FontOption[] =
    systemFonts.length > 0 ? systemFonts.map((f) => ({ value: f, face: `${quoted(f)}, sans-serif` })) : [...FALLBACK_FONTS];
  const current = firstFamily(fontFamily);
  if (current !== '' && !options.some((o) => o.value === current)) {
    options.unshift({ value: current, face: canvasFamilyList(fontFamily ?? current) });
  }
  return options;
}
