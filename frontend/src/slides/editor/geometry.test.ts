import { describe, expect, it } from 'vitest';
import { createBackground, createImage, createText, type Slide } from '../model';
import { fakeContext } from '../testing/fakeContext';
import {
  clientToDesign,
  computeSnap,
  drawGuides,
  drawSelection,
  fitSize,
  hitTest,
  resizeFromHandle,
  rotationFromPointer,
} from './geometry';

function slideOf(...elements: Slide['elements']): Slide {
  return { name: 'S', width: 1290, height: 2796, elements };
}

describe('resizeFromHandle', () => {
  const box = { x: 500, y: 500, width: 100, height: 100 };
  it.each([
    // handle, dx, dy, expected
    [0, 150, 0, { x: 575, y: 500, width: 20, height: 100 }],
    [0, -10, -20, { x: 495, y: 490, width: 110, height: 120 }],
    [1, 30, 10, { x: 500, y: 505, width: 100, height: 90 }],
    [2, 10, 10, { x: 505, y: 505, width: 110, height: 90 }],
    [3, 10, 99, { x: 505, y: 500, width: 90, height: 100 }],
    [4, -200, 0, { x: 400, y: 500, width: 20, height: 100 }],
    [5, 10, 10, { x: 505, y: 505, width: 90, height: 110 }],
    [6, 5, 25.4, { x: 500, y: 512.7, width: 100, height: 125 }],
    [7, 0.6, 0.4, { x: 500.3, y: 500.2, width: 101, height: 100 }],
  ])('handle %i by (%d, %d)', (handle, dx, dy, expected) => {
    expect(resizeFromHandle(handle, dx, dy, box)).toEqual(expected);
  });
});

describe('rotationFromPointer', () => {
  it.each([
    [500, 400, 0],
    [600, 500, 90],
    [400, 500, -90],
    [600, 400, 45],
  ])('pointer (%d, %d) about (500, 500) gives %d', (px, py, deg) => {
    expect(rotationFromPointer(500, 500, px, py)).toBe(deg);
  });
  it('straight below is ±180', () => {
    expect(Math.abs(rotationFromPointer(500, 500, 500, 600))).toBe(180);
  });
});

describe('hitTest', () => {
  const bg = createBackground();
  const text = createText({ x: 300, y: 300, width: 200, height: 100 });
  const image = createImage({ x: 330, y: 320, width: 100, height: 100, rotation: 45 });
  const slide = slideOf(bg, text, image);

  it('prefers the primary selection’s handles, then its rotate knob', () => {
    expect(hitTest(200, 250, slide, text.id)).toEqual({ kind: 'handle', id: text.id, handle: 0 });
    expect(hitTest(400, 350, slide, text.id)).toEqual({ kind: 'handle', id: text.id, handle: 7 });
    expect(hitTest(300, 190, slide, text.id)).toEqual({ kind: 'rotate', id: text.id });
  });

  it('takes the topmost element, turned by its rotation', () => {
    // Inside the rotated image's diamond.
    expect(hitTest(330, 320, slide, null)).toEqual({ kind: 'element', id: image.id });
    // Inside the unrotated square's corner but outside the diamond: the text below it.
    expect(hitTest(378, 272, slide, null)).toEqual({ kind: 'element', id: text.id });
  });

  it('falls back to the background inside the slide, then nothing', () => {
    expect(hitTest(1000, 2000, slide, null)).toEqual({ kind: 'background', id: bg.id });
    expect(hitTest(1290, 2796, slide, null)).toEqual({ kind: 'background', id: bg.id });
    expect(hitTest(1291, 10, slide, null)).toBeNull();
    expect(hitTest(1000, 2000, slideOf(text), null)).toBeNull();
  });

  it('gives the background no handles when it is the primary selection', () => {
    expect(hitTest(0, 0, slide, bg.id)).toEqual({ kind: 'background', id: bg.id });
  });
});

describe('computeSnap', () => {
  it('snaps to the slide’s centre line before any element', () => {
    const other = createText({ x: 640, y: 1000, width: 200, height: 100 });
    const snap = computeSnap(slideOf(createBackground(), other), ['me'], 642, 500, 200, 100);
    expect(snap.x).toBe(645);
    expect(snap.guides[0]).toMatchObject({ type: 'snap-center', axis: 'x', at: 645, from: 420, to: 580, color: '#22d3ee' });
    expect(snap.guides.filter((g) => g.type === 'snap-edge')).toEqual([]);
  });

  it('snaps an element’s centre before its edges, each axis once', () => {
    // The other box's left edge (200) is 3 from ours; its centre (300) is 5 from ours.
    const other = createText({ x: 300, y: 1000, width: 200, height: 100 });
    const snap = computeSnap(slideOf(other), [], 305, 800, 210, 100);
    expect(snap.x).toBe(300);
    expect(snap.y).toBeNull();
    expect(snap.guides.filter((g) => g.type === 'snap-edge')).toEqual([
      { type: 'snap-edge', axis: 'x', at: 300, from: 0, to: 2796, color: '#34d399' },
    ]);
  });

  it('snaps left, right, top and bottom edges', () => {
    const other = createText({ x: 300, y: 1000, width: 200, height: 100 });
    const slide = slideOf(other);
    expect(computeSnap(slide, [], 253, 500, 100, 60).x).toBe(250); // left 203 → 200
    expect(computeSnap(slide, [], 347, 500, 100, 60).x).toBe(350); // right 397 → 400
    expect(computeSnap(slide, [], 800, 985, 100, 60).y).toBe(980); // top 955 → 950
    expect(computeSnap(slide, [], 800, 1015, 100, 60).y).toBe(1020); // bottom 1045 → 1050
  });

  it('leaves excluded elements out', () => {
    const other = createText({ x: 300, y: 1000, width: 200, height: 100 });
    expect(computeSnap(slideOf(other), [other.id], 303, 1002, 200, 100)).toMatchObject({ x: null, y: null });
  });

  it('measures the gap to a neighbour above and to the slide’s bottom', () => {
    const above = createText({ x: 500, y: 500, width: 200, height: 100 }); // bottom 550
    const snap = computeSnap(slideOf(above), [], 520, 800, 200, 100); // top 750
    const distance = snap.guides.filter((g) => g.type === 'distance');
    expect(distance).toEqual([
      { type: 'distance', axis: 'x', at: 510, from: 550, to: 750, label: 200, color: '#f472b6' },
      { type: 'distance', axis: 'x', at: 520, from: 850, to: 2796, label: 1946, color: '#f472b6' },
    ]);
  });

  it('measures to the slide’s top when nothing lies above', () => {
    const snap = computeSnap(slideOf(), [], 500, 400, 200, 100);
    expect(snap.guides).toContainEqual({ type: 'distance', axis: 'x', at: 500, from: 0, to: 350, label: 350, color: '#f472b6' });
  });
});

describe('clientToDesign', () => {
  it('maps a click at the centre of a 2160 x 3840 preview onto a 1290 x 2796 design', () => {
    const rect = { left: 100, top: 50, width: 432, height: 768 };
    const p = clientToDesign(100 + 216, 50 + 384, rect, { width: 2160, height: 3840 }, { width: 1290, height: 2796 });
    expect(p).toEqual({ x: 645, y: 1398 });
  });
  it('fits the canvas into its container less the frame margins', () => {
    expect(fitSize(1290, 2796, 530, 760)).toEqual({ width: 322, height: 700 });
  });
});

describe('drawing the overlays', () => {
  it('draws the selection in design pixels about the centre', () => {
    const ctx = fakeContext();
    drawSelection(ctx, createText({ x: 100, y: 200, width: 300, height: 80, rotation: 90 }));
    expect(ctx.of('translate')[0]).toEqual([100, 200]);
    expect(ctx.of('rotate')[0]).toEqual([Math.PI / 2]);
    expect(ctx.of('strokeRect')[0]).toEqual([-150, -40, 300, 80]);
    expect(ctx.of('setLineDash')[0]).toEqual([[20, 10]]);
    expect(ctx.of('arc')[0]).toEqual([0, -100, 18, 0, Math.PI * 2]);
    expect(ctx.of('fill')).toHaveLength(9); // eight handles and the knob
  });

  it('draws nothing for the background', () => {
    const ctx = fakeContext();
    drawSelection(ctx, createBackground());
    expect(ctx.calls).toEqual([]);
  });

  it('sizes guides by the design width: 6.45-wide lines and 35 px labels on a 1290 slide', () => {
    const ctx = fakeContext();
    drawGuides(ctx, [{ type: 'distance', axis: 'x', at: 100, from: 0, to: 300, label: 300, color: '#f472b6' }], 1290);
    expect(ctx.statesAt('stroke')[0].lineWidth).toBeCloseTo(6.45);
    expect(ctx.statesAt('fillText')[0].font).toBe('bold 35px sans-serif');
    expect(ctx.of('fillText')[0]).toEqual(['300', 100 + 8 * 3.225, 150]);
  });
});
