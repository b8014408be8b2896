import { describe, expect, it } from 'vitest';
import {
  DEVICE_SIZES,
  compressedSize,
  createBackground,
  createImage,
  createShape,
  createText,
  exportSlides,
  generateId,
  importSlides,
  sizeMenuLabel,
  sizeName,
  type Slide,
} from './model';

describe('ids', () => {
  it('counts up and ends with the time in base 36', () => {
    const a = generateId(36 ** 3);
    const b = generateId(35);
    const [, na, ta] = a.split('_');
    const [, nb, tb] = b.split('_');
    expect(a.startsWith('el_')).toBe(true);
    expect(Number(nb)).toBe(Number(na) + 1);
    expect([ta, tb]).toEqual(['1000', 'z']);
  });

  it('gives every new element a fresh id', () => {
    const ids = new Set([createText(), createText(), createImage(), createBackground()].map((e) => e.id));
    expect(ids.size).toBe(4);
  });
});

describe('factories', () => {
  it('lays overrides over the defaults and adds keys without a default', () => {
    const t = createText({ content: 'Hi', fontSize: 72, anchorY: 'top' });
    expect(t.type).toBe('text');
    expect(t.props).toMatchObject({ content: 'Hi', fontSize: 72, anchorY: 'top', width: 400, height: 80, fontFamily: 'Inter, system-ui, sans-serif', lineHeight: 1.2, shadowOffsetY: 4 });
    expect('styledRuns' in t.props).toBe(false);
  });

  it('has the documented defaults for each type', () => {
    expect(createBackground().props).toEqual({ fill: '#0a0a0a', image: null, opacity: 1, gradient: null });
    expect(createImage().props).toMatchObject({ src: '', width: 400, height: 600, objectFit: 'cover', borderRadius: 16, shadowBlur: 20, shadowOffsetY: 10 });
    expect(createShape().props).toMatchObject({ shape: 'rounded-rect', width: 300, height: 300, fill: '#333333' });
  });

  it('never shares nested objects between elements', () => {
    const gradient = { type: 'linear' as const, stops: [{ color: '#000', position: 0 }] };
    const a = createBackground({ gradient });
    a.props.gradient!.stops.push({ color: '#fff', position: 100 });
    expect(gradient.stops.length).toBe(1);
  });
});

describe('device sizes', () => {
  it('lists the eight store sizes in order with their back-end keys', () => {
    expect(DEVICE_SIZES.map((s) => `${s.key}:${sizeName(s)}`)).toEqual([
      'iphone55:1242x2208',
      'iphone61:1170x2532',
      'iphone63:1206x2622',
      'iphone65:1284x2778',
      'iphone69:1320x2868',
      'ipad129:2048x2732',
      'ipad13:2064x2752',
      'android:2160x3840',
    ]);
    expect(sizeMenuLabel(DEVICE_SIZES[3])).toBe('iPhones 6.5" (1284x2778)');
    expect(DEVICE_SIZES.filter((s) => s.group === 'apple').every((s) => s.label.endsWith('"'))).toBe(true);
  });
});

describe('exchange files', () => {
  const one: Slide = { name: 'Slide 1', width: 1290, height: 2796, elements: [createBackground()] };

  it('writes {"slides": [...]} indented by two spaces and reads it back', () => {
    const text = exportSlides([one]);
    expect(text.startsWith('{\n  "slides": [\n    {\n      "name": "Slide 1"')).toBe(true);
    expect(importSlides(text)).toEqual([one]);
  });

  it('accepts a single slide object', () => {
    expect(importSlides(JSON.stringify(one))).toEqual([one]);
  });

  it.each([
    ['not JSON', '{', /^Invalid JSON: /],
    ['a slide without a size', '{"elements": []}', /single slide with a width and a height/],
    ['an array', '[]', /single slide/],
    ['a bad slide in the list', '{"slides": [{"width": 1, "height": 2, "elements": []}, {"width": 1}]}', /^Slide 2 /],
  ])('rejects %s', (_name, text, message) => {
    expect(() => importSlides(text)).toThrow(message);
  });
});

describe('compressedSize', () => {
  it.each([
    [4000, 3000, 2048, 1536],
    [3000, 4000, 2048, 2731],
    [1000, 800, 1000, 800],
    [2048, 2732, 2048, 2732],
    [1000, 5464, 500, 2732],
  ])('%i x %i becomes %i x %i', (w, h, ew, eh) => {
    expect(compressedSize(w, h)).toEqual({ width: ew, height: eh });
  });
});
