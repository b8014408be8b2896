import { describe, expect, it } from 'vitest';
import { createBackground, createText, type FillStack, type Slide } from '../model';
import {
  addSegment,
  alignElements,
  centreFromEdge,
  edgeFromCentre,
  extractPalette,
  fontOptions,
  newFillStack,
  percentValue,
  removeSegment,
  setSegmentPercent,
  systemFontRules,
  toggleSegmentType,
  wholeNumber,
} from './panelLogic';

const stack = (...percents: number[]): FillStack => ({
  direction: 'vertical',
  segments: percents.map((percent) => ({ percent, type: 'solid', color: '#000' })),
});
const percents = (s: FillStack | null) => s?.segments.map((x) => x.percent);

describe('fill stacks', () => {
  it('rescales the others when one band is set: 50/30/20 with 80 gives 80/12/8', () => {
    expect(percents(setSegmentPercent(stack(50, 30, 20), 0, 80))).toEqual([80, 12, 8]);
  });
  it('holds a set band within 1..99 and the others at 1 or more', () => {
    expect(percents(setSegmentPercent(stack(50, 50), 1, 120))).toEqual([1, 99]);
    expect(percents(setSegmentPercent(stack(50, 50), 0, 0))).toEqual([1, 99]);
    expect(percents(setSegmentPercent(stack(98, 1, 1), 0, 99))).toEqual([99, 1, 1]);
  });
  it('adds a band with an even share: 50/50 gives 34/34/33', () => {
    const added = addSegment(stack(50, 50));
    expect(percents(added)).toEqual([34, 34, 33]);
    expect(added.segments[2]).toEqual({ percent: 33, type: 'solid', color: '#333333', opacity: 1 });
  });
  it('removes a band and scales the rest: 40/30/30 less a 30 gives 57/43; none left removes the stack', () => {
    expect(percents(removeSegment(stack(40, 30, 30), 1))).toEqual([57, 43]);
    expect(removeSegment(stack(100), 0)).toBeNull();
  });
  it('starts a stack from the current fill', () => {
    expect(newFillStack('#ff0000').segments.map((s) => s.color)).toEqual(['#ff0000', '#1a1a2e']);
    expect(newFillStack(undefined).segments[0].color).toBe('#0a0a0a');
  });
  it('toggles a band between solid and a linear gradient', () => {
    const g = toggleSegmentType({ percent: 50, type: 'solid', color: '#123' });
    expect(g).toEqual({
      percent: 50,
      type: 'linear',
      color: '#123',
      angle: 180,
      stops: [
        { color: '#123', position: 0 },
        { color: '#fff', position: 100 },
      ],
    });
    expect(toggleSegmentType(g)).toEqual({ percent: 50, type: 'solid', color: '#123' });
  });
  it('reads percent fields as 1 and number fields as 0 when not a number', () => {
    expect(percentValue('')).toBe(1);
    expect(percentValue('42.7')).toBe(42);
    expect(wholeNumber('abc')).toBe(0);
    expect(wholeNumber('-12')).toBe(-12);
  });
});

describe('alignment', () => {
  const slideWith = (...boxes: Array<[number, number, number, number]>): Slide => ({
    name: 'S',
    width: 1290,
    height: 2796,
    elements: [createBackground(), ...boxes.map(([x, y, width, height]) => createText({ x, y, width, height }))],
  });
  const ids = (s: Slide) => s.elements.slice(1).map((e) => e.id);

  it('lines three elements up on the leftmost left edge', () => {
    const s = slideWith([300, 100, 200, 50], [500, 200, 100, 50], [260, 300, 400, 50]);
    expect(alignElements(s, ids(s), 'left').map((c) => c.changes.x)).toEqual([160, 110, 260]);
  });
  it('distributes centres: 100/400/1000 moves the middle to 550', () => {
    const s = slideWith([1000, 0, 10, 10], [100, 0, 10, 10], [400, 0, 10, 10]);
    const moves = Object.fromEntries(alignElements(s, ids(s), 'distribute-h').map((c) => [c.id, c.changes.x]));
    expect(Object.values(moves).sort((a, b) => a - b)).toEqual([100, 550, 1000]);
    expect(moves[ids(s)[2]]).toBe(550);
  });
  it('aligns one element to the slide and ignores the background', () => {
    const s = slideWith([300, 300, 200, 100]);
    const all = s.elements.map((e) => e.id);
    expect(alignElements(s, all, 'right')[0].changes).toEqual({ x: 1190 });
    expect(alignElements(s, all, 'center-v')[0].changes).toEqual({ y: 1398 });
    expect(alignElements(s, all, 'distribute-h')).toEqual([]);
    expect(alignElements(s, [s.elements[0].id], 'left')).toEqual([]);
  });
  it('centres several on the rounded mean', () => {
    const s = slideWith([100, 0, 10, 10], [201, 0, 10, 10]);
    expect(alignElements(s, ids(s), 'center-h').map((c) => c.changes.x)).toEqual([151, 151]);
  });
});

describe('X and Y fields', () => {
  it('show the left edge and set the centre: 100 in a 400-wide text puts x at 300', () => {
    expect(centreFromEdge(100, 400)).toBe(300);
    expect(edgeFromCentre(300, 400)).toBe(100);
    expect(edgeFromCentre(300.6, 401)).toBe(100);
  });
});

describe('palette', () => {
  it('collects every colour in order of first appearance, case-insensitively unique', () => {
    const bg = createBackground({
      fill: '#000000',
      fillStack: {
        direction: 'vertical',
        segments: [{ percent: 100, type: 'linear', color: '#111', stops: [{ color: '#FFFFFF', position: 0 }, { color: '#222', position: 100 }] }],
      },
      gradient: { type: 'linear', stops: [{ color: '#333', position: 0 }] },
    });
    const text = createText({ color: '#ffffff', styledRuns: [{ start: 0, end: 1, fill: '#4ade80' }, { start: 2, end: 3, fill: '#4ADE80' }] });
    const slides: Slide[] = [{ name: 'A', width: 1, height: 1, elements: [bg, text] }];
    expect(extractPalette(slides)).toEqual(['#000000', '#111', '#FFFFFF', '#222', '#333', '#4ade80']);
  });
});

describe('fonts', () => {
  it('writes one local() rule per family, quotes and backslashes escaped', () => {
    expect(systemFontRules(['Inter', 'My "Odd" \\ Font'])).toBe(
      '@font-face { font-family: "Inter"; src: local("Inter"); }\n' +
        '@font-face { font-family: "My \\"Odd\\" \\\\ Font"; src: local("My \\"Odd\\" \\\\ Font"); }',
    );
  });
  it('offers the six fixed fonts without installed ones and puts an unknown family first', () => {
    expect(fontOptions([], 'Inter, system-ui, sans-serif').map((o) => o.value)).toEqual([
      'Inter',
      'Georgia',
      'Arial',
      'Helvetica Neue',
      'Courier New',
      'Times New Roman',
    ]);
    expect(fontOptions(['Arial', 'Noto Sans'], '"Fancy Script", serif').map((o) => o.value)).toEqual([
      'Fancy Script',
      'Arial',
      'Noto Sans',
    ]);
    expect(fontOptions(['Noto Sans'], 'Noto Sans')[0]).toEqual({ value: 'Noto Sans', face: '"Noto Sans", sans-serif' });
    // A face the style sheet can use: a name with a digit quoted, Georgia with its stand-ins.
    expect(fontOptions([], 'Font Awesome 6 Free')[0]).toEqual({ value: 'Font Awesome 6 Free', face: '"Font Awesome 6 Free"' });
    expect(fontOptions(['Arial'], 'Georgia, serif')[0].face).toBe('Georgia, Gelasio, C059, serif');
  });
});
