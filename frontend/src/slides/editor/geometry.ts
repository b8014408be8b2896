// Geometry of the slide editor: what a press hits, how a handle resizes, how the pointer
// rotates, where a moved box snaps, and the overlays drawn over the slide. Everything is in
// design pixels of the slide; none of it touches the page.
import { roundRect } from '../canvasEngine';
import type { Slide, SlideElement } from '../model';

export const HANDLE_SIZE = 40;
export const ROTATE_DISTANCE = 60;
export const ROTATE_HIT = 60;
export const MIN_SIZE = 20;
export const SNAP_DISTANCE = 8;

const DEG = Math.PI / 180;

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
}

function num(v: unknown, fallback = 0): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
}

/** Only elements whose props carry an x take part in hit testing, selection and snapping. */
export function hasGeometry(el: SlideElement | undefined): boolean {
  if (!el || el.type === 'background') return false;
  const x = (el.props as Record<string, unknown>).x;
  return x !== undefined && x !== null;
}

export function boxOf(el: SlideElement): Box {
  const p = el.props as Record<string, unknown>;
  return {
    x: num(p.x),
    y: num(p.y),
    width: num(p.width),
    height: num(p.height),
    rotation: num(p.rotation),
  };
}

/** Handles 0..7 (corners and edge midpoints) relative to the centre, before rotation. */
export function handleOffsets(width: number, height: number): Array<[number, number]> {
  const w = width / 2;
  const h = height / 2;
  return [
    [-w, -h],
    [0, -h],
    [w, -h],
    [-w, 0],
    [w, 0],
    [-w, h],
    [0, h],
    [w, h],
  ];
}

function rotate(dx: number, dy: number, degrees: number): [number, number] {
  const a = degrees * DEG;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return [dx * c - dy * s, dx * s + dy * c];
}

export type Hit =
  | { kind: 'handle'; id: string; handle: number }
  | { kind: 'rotate'; id: string }
  | { kind: 'element'; id: string }
  | { kind: 'background'; id: string };

/** What a press at (x, y) reaches: a handle of the primary selection, an element, the background or nothing. */
export function hitTest(x: number, y: number, slide: Slide, primaryId: string | null | undefined): Hit | null {
  const primary = primaryId ? slide.elements.find((e) => e.id === primaryId) : undefined;
  if (primary && hasGeometry(primary)) {
    const b = boxOf(primary);
    const offsets = handleOffsets(b.width, b.height);
    for (let i = 7; i >= 0; i--) {
      const [ox, oy] = rotate(offsets[i][0], offsets[i][1], b.rotation);
      if (Math.abs(b.x + ox - x) <= HANDLE_SIZE && Math.abs(b.y + oy - y) <= HANDLE_SIZE) {
        return { kind: 'handle', id: primary.id, handle: i };
      }
    }
    const [rx, ry] = rotate(0, -b.height / 2 - ROTATE_DISTANCE, b.rotation);
    if (Math.abs(b.x + rx - x) <= ROTATE_HIT && Math.abs(b.y + ry - y) <= ROTATE_HIT) {
      return { kind: 'rotate', id: primary.id };
    }
  }
  for (let i = slide.elements.length - 1; i >= 0; i--) {
    const el = slide.elements[i];
    if (!hasGeometry(el)) continue;
    const b = boxOf(el);
    const [lx, ly] = rotate(x - b.x, y - b.y, -b.rotation);
    if (Math.abs(lx) <= b.width / 2 && Math.abs(ly) <= b.height / 2) return { kind: 'element', id: el.id };
  }
  const background = slide.elements.find((e) => e.type === 'background');
  if (background && x >= 0 && x <= slide.width && y >= 0 && y <= slide.height) {
    return { kind: 'background', id: background.id };
  }
  return null;
}

/**
 * The box after dragging handle `handle` by (dx, dy) along the slide's axes. Sizes stay at
 * least 20 and are whole pixels; the centre moves by half the displacement on each axis the
 * handle controls, also when the size was held at the minimum.
 */
export function resizeFromHandle(
  handle: number,
  dx: number,
  dy: number,
  start: { x: number; y: number; width: number; height: number },
): { x: number; y: number; width: number; height: number } {
  const { x, y, width: w, height: h } = start;
  let width = w;
  let height = h;
  let cx = x;
  let cy = y;
  const left = handle === 0 || handle === 3 || handle === 5;
  const right = handle === 2 || handle === 4 || handle === 7;
  const top = handle === 0 || handle === 1 || handle === 2;
  const bottom = handle === 5 || handle === 6 || handle === 7;
  if (left) width = Math.max(MIN_SIZE, w - dx);
  if (right) width = Math.max(MIN_SIZE, w + dx);
  if (left || right) cx = x + dx / 2;
  if (top) height = Math.max(MIN_SIZE, h - dy);
  if (bottom) height = Math.max(MIN_SIZE, h + dy);
  if (top || bottom) cy = y + dy / 2;
  return { x: cx, y: cy, width: Math.round(width), height: Math.round(height) };
}

/** Whole degrees: 0 with the pointer straight above the centre, 90 to its right, ±180 below. */
export function rotationFromPointer(cx: number, cy: number, px: number, py: number): number {
  return Math.round(Math.atan2(px - cx, -(py - cy)) / DEG);
}

export interface Guide {
  type: 'snap-center' | 'snap-edge' | 'distance';
  /** "x": a vertical line at x = at from y = from to y = to; "y": a horizontal one. */
  axis: 'x' | 'y';
  from: number;
  to: number;
  at: number;
  label?: number;
  color: string;
}

export const GUIDE_COLORS = {
  center: '#22d3ee',
  edge: '#34d399',
  distance: '#f472b6',
} as const;

export interface SnapResult {
  x: number | null;
  y: number | null;
  guides: Guide[];
}

interface Edges {
  cx: number;
  cy: number;
  w: number;
  h: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

function edges(cx: number, cy: number, w: number, h: number): Edges {
  return { cx, cy, w, h, left: cx - w / 2, right: cx + w / 2, top: cy - h / 2, bottom: cy + h / 2 };
}

/**
 * Where a box centred at (x, y) snaps: the slide's centre lines first, then other elements'
 * centres and edges in list order, each axis once; plus distance guides to the neighbours
 * and to the slide's top and bottom.
 */
export function computeSnap(
  slide: Slide,
  excluded: readonly string[],
  x: number,
  y: number,
  width: number,
  height: number,
): SnapResult {
  const others = slide.elements
    .filter((e) => hasGeometry(e) && !excluded.includes(e.id))
    .map((e) => {
      const b = boxOf(e);
      return edges(b.x, b.y, b.width, b.height);
    });
  const me = edges(x, y, width, height);
  const guides: Guide[] = [];
  let sx: number | null = null;
  let sy: number | null = null;

  if (Math.abs(x - slide.width / 2) < SNAP_DISTANCE) {
    sx = slide.width / 2;
    guides.push({
      type: 'snap-center',
      axis: 'x',
      at: sx,
      from: me.top - 0.3 * height,
      to: me.bottom + 0.3 * height,
      color: GUIDE_COLORS.center,
    });
  }
  if (Math.abs(y - slide.height / 2) < SNAP_DISTANCE) {
    sy = slide.height / 2;
    guides.push({
      type: 'snap-center',
      axis: 'y',
      at: sy,
      from: me.left - 0.3 * width,
      to: me.right + 0.3 * width,
      color: GUIDE_COLORS.center,
    });
  }

  const edgeX = (at: number) =>
    guides.push({ type: 'snap-edge', axis: 'x', at, from: 0, to: slide.height, color: GUIDE_COLORS.edge });
  const edgeY = (at: number) =>
    guides.push({ type: 'snap-edge', axis: 'y', at, from: 0, to: slide.width, color: GUIDE_COLORS.edge });
  for (const o of others) {
    if (sx === null && Math.abs(x - o.cx) < SNAP_DISTANCE) {
      sx = o.cx;
      edgeX(o.cx);
    }
    if (sy === null && Math.abs(y - o.cy) < SNAP_DISTANCE) {
      sy = o.cy;
      edgeY(o.cy);
    }
    if (sx === null && Math.abs(me.left - o.left) < SNAP_DISTANCE) {
      sx = o.left + width / 2;
      edgeX(o.left);
    }
    if (sx === null && Math.abs(me.right - o.right) < SNAP_DISTANCE) {
      sx = o.right - width / 2;
      edgeX(o.right);
    }
    if (sy === null && Math.abs(me.top - o.top) < SNAP_DISTANCE) {
      sy = o.top + height / 2;
      edgeY(o.top);
    }
    if (sy === null && Math.abs(me.bottom - o.bottom) < SNAP_DISTANCE) {
      sy = o.bottom - height / 2;
      edgeY(o.bottom);
    }
  }

  const distance = (axis: 'x' | 'y', at: number, from: number, to: number) =>
    guides.push({ type: 'distance', axis, at, from, to, label: Math.round(to - from), color: GUIDE_COLORS.distance });
  for (const o of others) {
    if (Math.abs(x - o.cx) < 0.7 * Math.max(width, o.w)) {
      const at = (x + o.cx) / 2;
      if (me.top > o.bottom) distance('x', at, o.bottom, me.top);
      else if (o.top > me.bottom) distance('x', at, me.bottom, o.top);
    }
    if (Math.abs(y - o.cy) < 0.7 * Math.max(height, o.h)) {
      const at = (y + o.cy) / 2;
      if (me.left > o.right) distance('y', at, o.right, me.left);
      else if (o.left > me.right) distance('y', at, me.right, o.left);
    }
  }

  const vertical = guides.filter((g) => g.type === 'distance' && g.axis === 'x');
  if (!vertical.some((g) => g.to <= y) && me.top > 50) distance('x', x, 0, me.top);
  if (!vertical.some((g) => g.from >= y) && slide.height - me.bottom > 50) distance('x', x, me.bottom, slide.height);

  return { x: sx, y: sy, guides };
}

type Ctx = CanvasRenderingContext2D;

export const SELECTION_COLOR = '#10b981';

/** The selection frame, the eight handles and the rotate knob of one element. */
export function drawSelection(ctx: Ctx, el: SlideElement): void {
  if (!hasGeometry(el)) return;
  const b = boxOf(el);
  const p = el.props as Record<string, unknown>;
  const rx = num(p.rotateX) * DEG;
  const ry = num(p.rotateY) * DEG;
  ctx.save();
  ctx.translate(b.x, b.y);
  ctx.rotate(b.rotation * DEG);
  if (Math.abs(rx) > 0.01 || Math.abs(ry) > 0.01) {
    ctx.transform(Math.cos(ry), 0.5 * Math.sin(rx), -0.5 * Math.sin(ry), Math.cos(rx), 0, 0);
  }
  ctx.setLineDash([20, 10]);
  ctx.strokeStyle = SELECTION_COLOR;
  ctx.lineWidth = 6;
  ctx.strokeRect(-b.width / 2, -b.height / 2, b.width, b.height);
  ctx.setLineDash([]);
  for (const [hx, hy] of handleOffsets(b.width, b.height)) {
    roundRect(ctx, hx - HANDLE_SIZE / 2, hy - HANDLE_SIZE / 2, HANDLE_SIZE, HANDLE_SIZE, 8);
    ctx.fillStyle = '#ffffff';
    ctx.fill();
    ctx.strokeStyle = SELECTION_COLOR;
    ctx.lineWidth = 4;
    ctx.stroke();
  }
  const top = -b.height / 2;
  ctx.beginPath();
  ctx.moveTo(0, top);
  ctx.lineTo(0, top - ROTATE_DISTANCE);
  ctx.strokeStyle = SELECTION_COLOR;
  ctx.lineWidth = 4;
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(0, top - ROTATE_DISTANCE, 18, 0, Math.PI * 2);
  ctx.fillStyle = SELECTION_COLOR;
  ctx.fill();
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 4;
  ctx.stroke();
  ctx.restore();
}

/** Guide lines and their distance labels, sized for the slide's design width. */
export function drawGuides(ctx: Ctx, guides: readonly Guide[], designWidth = 1290): void {
  const u = designWidth / 400;
  const fontSize = Math.round(11 * u);
  const m = 4 * u;
  const boxH = fontSize + 2 * m;
  for (const g of guides) {
    ctx.save();
    ctx.strokeStyle = g.color;
    ctx.fillStyle = g.color;
    ctx.globalAlpha = 0.9;
    ctx.lineWidth = 2 * u;
    ctx.setLineDash(g.type === 'distance' ? [6 * u, 3.6 * u] : []);
    ctx.beginPath();
    if (g.axis === 'x') {
      ctx.moveTo(g.at, g.from);
      ctx.lineTo(g.at, g.to);
    } else {
      ctx.moveTo(g.from, g.at);
      ctx.lineTo(g.to, g.at);
    }
    ctx.stroke();
    if (g.label !== undefined) {
      const text = String(g.label);
      ctx.font = `bold ${fontSize}px sans-serif`;
      ctx.textBaseline = 'middle';
      ctx.textAlign = 'left';
      const tw = ctx.measureText(text).width;
      const mid = (g.from + g.to) / 2;
      const left = g.axis === 'x' ? g.at + 8 * u : mid - tw / 2;
      const cy = g.axis === 'x' ? mid : g.at - 8 * u - boxH / 2;
      ctx.setLineDash([]);
      ctx.globalAlpha = 0.9;
      ctx.fillStyle = '#1a1a1a';
      ctx.fillRect(left - m, cy - boxH / 2, tw + 2 * m, boxH);
      ctx.globalAlpha = 1;
      ctx.fillStyle = g.color;
      ctx.fillText(text, left, cy);
    }
    ctx.restore();
  }
}

/**
 * A pointer position in window coordinates to design pixels: first to canvas pixels through
 * the canvas's displayed rectangle, then by the ratio of pixel size to design size.
 */
export function clientToDesign(
  clientX: number,
  clientY: number,
  rect: { left: number; top: number; width: number; height: number },
  pixel: { width: number; height: number },
  design: { width: number; height: number },
): { x: number; y: number } {
  const px = ((clientX - rect.left) * pixel.width) / rect.width;
  const py = ((clientY - rect.top) * pixel.height) / rect.height;
  return { x: px / (pixel.width / design.width), y: py / (pixel.height / design.height) };
}

/** The canvas's displayed size: fitted into the container less its margins, aspect kept, whole CSS pixels. */
export function fitSize(
  pixelW: number,
  pixelH: number,
  containerW: number,
  containerH: number,
): { width: number; height: number } {
  const availW = Math.max(1, containerW - 30);
  const availH = Math.max(1, containerH - 60);
  const scale = Math.min(availW / pixelW, availH / pixelH);
  return { width: Math.max(1, Math.floor(pixelW * scale)), height: Math.max(1, Math.floor(pixelH * scale)) };
}
