import { afterEach, describe, expect, it } from 'vitest';
import { setMeasureContext } from '../canvasEngine';
import { createBackground, createImage, createText } from '../model';
import { fakeContext } from '../testing/fakeContext';
import { restackTextElements } from './restack';
import { applyRunChange, currentStyleValue, toggledWeight, wholeElementChange } from './richText';

const look = { fill: '#ffffff', fontWeight: 'normal', fontStyle: 'normal', underline: false };

describe('styled runs', () => {
  it('bolds a selected range and un-bolds it on the second press', () => {
    const first = toggledWeight(currentStyleValue('fontWeight', [], 15, 19, look));
    const runs = applyRunChange([], 15, 19, { fontWeight: first });
    expect(runs).toEqual([{ start: 15, end: 19, fontWeight: 'bold' }]);
    const second = toggledWeight(currentStyleValue('fontWeight', runs, 15, 19, look));
    expect(applyRunChange(runs, 15, 19, { fontWeight: second })).toEqual([{ start: 15, end: 19, fontWeight: 'normal' }]);
  });

  it('treats weights of 700 and more as bold', () => {
    expect(toggledWeight('900')).toBe('normal');
    expect(toggledWeight('700')).toBe('normal');
    expect(toggledWeight('600')).toBe('bold');
    expect(toggledWeight('normal')).toBe('bold');
  });

  it('merges the runs a selection spans, the later run winning, and keeps their outer parts', () => {
    const runs = [
      { start: 0, end: 6, fill: '#ff0000', fontStyle: 'italic' },
      { start: 8, end: 14, fill: '#00ff00' },
      { start: 20, end: 22, underline: true },
    ];
    expect(applyRunChange(runs, 4, 10, { fontWeight: 'bold' })).toEqual([
      { start: 0, end: 4, fill: '#ff0000', fontStyle: 'italic' },
      { start: 4, end: 10, fill: '#00ff00', fontStyle: 'italic', fontWeight: 'bold' },
      { start: 10, end: 14, fill: '#00ff00' },
      { start: 20, end: 22, underline: true },
    ]);
  });

  it('splits a run the selection lies inside', () => {
    expect(applyRunChange([{ start: 0, end: 10, fill: '#f00' }], 3, 5, { underline: true })).toEqual([
      { start: 0, end: 3, fill: '#f00' },
      { start: 3, end: 5, fill: '#f00', underline: true },
      { start: 5, end: 10, fill: '#f00' },
    ]);
  });

  it('reads the current value from the first run covering the whole selection', () => {
    const runs = [
      { start: 0, end: 4, fontStyle: 'italic' },
      { start: 0, end: 10, fontWeight: 'bold' },
    ];
    expect(currentStyleValue('fontWeight', runs, 2, 4, look)).toBe('bold');
    expect(currentStyleValue('fontStyle', runs, 2, 6, look)).toBe('normal');
    expect(currentStyleValue('fontWeight', runs, 3, 3, look)).toBe('normal');
  });

  it('applies a toolbar change without a selection to the whole text and clears the runs', () => {
    expect(wholeElementChange({ fontStyle: 'italic' })).toEqual({ fontStyle: 'italic', styledRuns: [] });
    expect(wholeElementChange({ underline: true })).toEqual({ textDecoration: 'underline', styledRuns: [] });
    expect(wholeElementChange({ fill: '#abc' })).toEqual({ color: '#abc', styledRuns: [] });
  });
});

describe('restackTextElements', () => {
  afterEach(() => setMeasureContext(null));

  it('re-stacks a two-line headline and its subtitle keeping the baseline gap', () => {
    // 10 px per character at any size: the headline's 28 characters do not fit 200 px on one line.
    setMeasureContext(fakeContext(10));
    const bg = createBackground();
    const headline = createText({ content: 'A much longer headline here', x: 645, y: 300, height: 140, fontSize: 108, width: 200 });
    const subtitle = createText({ content: 'Short', x: 645, y: 460, height: 80, fontSize: 56, width: 1000 });
    const image = createImage({ x: 1, y: 2 });
    const out = restackTextElements([bg, subtitle, image, headline]);
    expect(out[0]).toBe(bg);
    expect(out[2]).toBe(image);
    expect(out[3].props).toMatchObject({ y: 360, height: 259, x: 645 });
    expect(out[1].props).toMatchObject({ y: 573, height: 67 });
  });

  it('takes the gaps from the baseline, repeats the last one and keeps the top at 150 or below', () => {
    setMeasureContext(fakeContext(10));
    const a = createText({ content: 'a', y: 0, height: 0, fontSize: 50, width: 1000 }); // 60 tall
    const b = createText({ content: 'b', y: 500, height: 60, fontSize: 50, width: 1000 });
    const c = createText({ content: 'c', y: 900, height: 60, fontSize: 50, width: 1000 });
    const baseline = [
      { ...a, props: { ...a.props, y: 100, height: 60 } },
      { ...b, props: { ...b.props, y: 200, height: 60 } },
    ];
    const out = restackTextElements([a, b, c], baseline);
    // Baseline gap (200 − 30) − (100 + 30) = 40. a: y missing → 300, bottom 330;
    // b: 330 + 40 + 30 = 400; c repeats the 40 gap: 430 + 40 + 30 = 500.
    expect(out.map((e) => e.props.y)).toEqual([300, 400, 500]);
    const high = restackTextElements([{ ...a, props: { ...a.props, y: 100, height: 60 } }, b]);
    expect(high[0].props.y).toBe(180);
  });

  it('leaves fewer than two texts alone', () => {
    const t = createText();
    expect(restackTextElements([createBackground(), t])[1]).toBe(t);
  });
});
