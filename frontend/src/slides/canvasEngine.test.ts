import { describe, expect, it } from 'vitest';
import {
  RENDERER_OPTIONS,
  WINDOW_OPTIONS,
  buildSegments,
  canvasFamilyList,
  imageSources,
  measureTextHeight,
  quoteFamilyList,
  renderTemplateScaled,
  roundRect,
  scaleProps,
  setMeasureContext,
  type ImageCache,
  type LoadedImage,
  type SlideLike,
} from './canvasEngine';
import { FakeGradient, fakeContext } from './testing/fakeContext';

const image = (naturalWidth: number, naturalHeight: number) =>
  ({ naturalWidth, naturalHeight }) as unknown as LoadedImage;

function slide(elements: SlideLike['elements'], width = 1000, height = 1000): SlideLike {
  return { width, height, elements };
}

function draw(s: SlideLike, w = 1000, h = 1000, cache: ImageCache = new Map(), options = WINDOW_OPTIONS) {
  const ctx = fakeContext();
  renderTemplateScaled(ctx, s, w, h, cache, options);
  return ctx;
}

const text = (props: Record<string, unknown>) => ({ type: 'text', props: { x: 500, y: 500, ...props } });

describe('scaling', () => {
  // A template slide (1290 x 2796) drawn at iPhones 5.5" (1242 x 2208).
  const sx = 1242 / 1290;
  const sy = 2208 / 2796;

  it('scales x by the width ratio, y, heights and font sizes by the smaller ratio', () => {
    expect(sx).toBeCloseTo(0.9628, 4);
    expect(sy).toBeCloseTo(0.7897, 4);
    const p = scaleProps('text', { x: 645, y: 400, width: 1000, height: 200, fontSize: 96 }, sx, sy);
    expect(p.x).toBeCloseTo(645 * sx);
    expect(p.y).toBeCloseTo(400 * sy);
    expect(p.width).toBeCloseTo(1000 * sx);
    expect(p.height).toBeCloseTo(200 * sy);
    expect(p.fontSize).toBe(Math.round(96 * sy));
    expect(Number.isInteger(p.fontSize)).toBe(true);
  });

  it('gives images a non-uniform box while "cover" keeps the picture undistorted', () => {
    const cache: ImageCache = new Map([['pic', image(1000, 2000)]]);
    const s = slide([{ type: 'image', props: { src: 'pic', x: 645, y: 1398, width: 1000, height: 2000 } }], 1290, 2796);
    const ctx = draw(s, 1242, 2208, cache);
    const [args] = ctx.of('drawImage') as number[][];
    const [, , , swidth, sheight, , , dw, dh] = args;
    expect(dw).toBeCloseTo(1000 * sx);
    expect(dh).toBeCloseTo(2000 * sy);
    // The source rectangle has the box's aspect, so nothing is stretched.
    expect(swidth / sheight).toBeCloseTo(dw / dh, 6);
    expect(ctx.of('translate')[0]).toEqual([645 * sx, 1398 * sy]);
  });

  it('scales radius, border and blur by the smaller ratio and shadow offsets per axis', () => {
    const p = scaleProps(
      'image',
      { borderRadius: 40, borderWidth: 10, shadowBlur: 20, shadowOffsetX: 10, shadowOffsetY: 10 },
      2,
      0.5,
    );
    expect(p).toMatchObject({ borderRadius: 20, borderWidth: 5, shadowBlur: 10, shadowOffsetX: 20, shadowOffsetY: 5 });
    // Keys that are absent stay absent; present but empty ones count as 0.
    expect('borderRadius' in scaleProps('image', {}, 2, 2)).toBe(false);
    expect(scaleProps('image', { shadowBlur: null }, 2, 2).shadowBlur).toBe(0);
  });

  it('"fixed" keeps design sizes but moves the centre with the slide', () => {
    const img = scaleProps('image', { scaleSize: 'fixed', x: 100, y: 100, width: 400, height: 600, borderRadius: 16 }, 0.5, 2);
    expect(img).toMatchObject({ x: 50, y: 200, width: 400, height: 600, borderRadius: 16 });
    const t = scaleProps('text', { scaleSize: 'fixed', x: 100, width: 400, height: 80, fontSize: 56 }, 0.5, 2);
    // A text's wrap width follows the slide even when fixed.
    expect(t).toMatchObject({ x: 50, width: 200, height: 80, fontSize: 56 });
  });

  it('resets shadow and alpha for each element and wraps each in save/restore', () => {
    const ctx = draw(slide([{ type: 'background', props: { fill: '#123456' } }, text({ content: 'Hi' })]));
    expect(ctx.of('save').length).toBe(ctx.of('restore').length);
    const sets = ctx.calls.filter((c) => c.op === 'set shadowColor').map((c) => c.args[0]);
    expect(sets.filter((v) => v === 'transparent').length).toBe(2);
    expect(ctx.of('clearRect')[0]).toEqual([0, 0, 1000, 1000]);
  });

  it('draws nothing for shapes and unknown types', () => {
    const ctx = draw(slide([{ type: 'shape', props: { x: 1, y: 1, fill: '#f00' } }, { type: 'video', props: {} }]));
    expect(ctx.of('fillRect')).toEqual([]);
    expect(ctx.of('fill')).toEqual([]);
  });
});

describe('backgrounds', () => {
  it('uses the plain fill, multiplied by opacity (0 stays 0)', () => {
    const ctx = draw(slide([{ type: 'background', props: { fill: '#ff0000', opacity: 0 } }]));
    const [st] = ctx.statesAt('fillRect');
    expect(st.fillStyle).toBe('#ff0000');
    expect(st.globalAlpha).toBe(0);
  });

  it('draws a linear gradient across the slide at its angle', () => {
    const ctx = draw(
      slide([{ type: 'background', props: { gradient: { type: 'linear', angle: 90, stops: [{ color: '#000', position: 0 }, { color: '#fff', position: 100 }] } } }]),
      200,
      400,
    );
    const g = ctx.statesAt('fillRect')[0].fillStyle as FakeGradient;
    expect(g.kind).toBe('linear');
    g.coords.forEach((v, i) => expect(v).toBeCloseTo([100, 0, 100, 400][i], 9));
    expect(g.stops).toEqual([[0, '#000'], [1, '#fff']]);
  });

  it('draws a radial gradient from the centre to half the larger side', () => {
    const ctx = draw(slide([{ type: 'background', props: { gradient: { type: 'radial', stops: [{ color: 'red', position: 50 }] } } }]), 200, 400);
    const g = ctx.statesAt('fillRect')[0].fillStyle as FakeGradient;
    expect(g.coords).toEqual([100, 200, 0, 100, 200, 200]);
  });

  it.each([
    ['no stop list', { type: 'linear' }],
    ['an empty stop list', { type: 'linear', stops: [] }],
    ['a stop out of range', { type: 'linear', stops: [{ color: '#000', position: 150 }] }],
    ['a colour the canvas rejects', { type: 'radial', stops: [{ color: '%%%', position: 10 }] }],
    ['a position that is not a number', { type: 'linear', stops: [{ color: '#000', position: 'x' }] }],
  ])('skips a gradient with %s and uses the fill', (_name, gradient) => {
    const ctx = draw(slide([{ type: 'background', props: { fill: '#00ff00', gradient } }]));
    expect(ctx.statesAt('fillRect')[0].fillStyle).toBe('#00ff00');
  });

  it('stacks vertical bands and lets them take precedence over gradient and fill', () => {
    const ctx = draw(
      slide([
        {
          type: 'background',
          props: {
            fill: '#111111',
            opacity: 0.5,
            gradient: { type: 'linear', stops: [{ color: '#000', position: 0 }] },
            fillStack: {
              direction: 'vertical',
              segments: [
                { percent: 25, type: 'solid', color: '#ff0000' },
                { percent: 75, type: 'linear', angle: 0, opacity: 0.5, stops: [{ color: '#000', position: 0 }, { color: '#fff', position: 100 }] },
              ],
            },
          },
        },
      ]),
      100,
      200,
    );
    expect(ctx.of('fillRect')).toEqual([
      [0, 0, 100, 50],
      [0, 50, 100, 150],
    ]);
    const states = ctx.statesAt('fillRect');
    expect(states[0]).toMatchObject({ fillStyle: '#ff0000', globalAlpha: 0.5 });
    expect(states[1].globalAlpha).toBe(0.25);
    const g = states[1].fillStyle as FakeGradient;
    expect(g.coords).toEqual([0, 125, 100, 125]);
  });

  it('lays horizontal bands from the left; a band with one stop uses its colour', () => {
    const ctx = draw(
      slide([
        {
          type: 'background',
          props: {
            fillStack: {
              direction: 'horizontal',
              segments: [
                { percent: 40, type: 'linear', color: '#abcdef', stops: [{ color: '#000', position: 0 }] },
                { percent: 60, type: 'radial' },
              ],
            },
          },
        },
      ]),
      100,
      200,
    );
    expect(ctx.of('fillRect')).toEqual([
      [0, 0, 40, 200],
      [40, 0, 60, 200],
    ]);
    expect(ctx.statesAt('fillRect').map((s) => s.fillStyle)).toEqual(['#abcdef', '#000000']);
  });

  it('falls back to the gradient, then the fill, when the stack has no segments', () => {
    const withGradient = draw(
      slide([{ type: 'background', props: { fill: '#222', fillStack: { direction: 'vertical', segments: [] }, gradient: { type: 'linear', stops: [{ color: '#000', position: 0 }, { color: '#fff', position: 100 }] } } }]),
    );
    expect(withGradient.statesAt('fillRect')[0].fillStyle).toBeInstanceOf(FakeGradient);
    const plain = draw(slide([{ type: 'background', props: { fill: '#222', fillStack: null } }]));
    expect(plain.statesAt('fillRect')[0].fillStyle).toBe('#222');
  });
});

describe('text', () => {
  // charWidth 10: a word of n letters is 10n wide.
  const fills = (ctx: ReturnType<typeof draw>) => ctx.of('fillText').map((a) => a[0]);

  it('wraps greedily at spaces and centres the block on y', () => {
    const ctx = draw(slide([text({ content: 'aaa bbb ccc', width: 75, fontSize: 10, lineHeight: 2, textAlign: 'center' })]));
    expect(fills(ctx)).toEqual(['aaa bbb', 'ccc']);
    const args = ctx.of('fillText') as [string, number, number][];
    // Block height 2 lines x 20; first middle at 500 - 20 + 10.
    expect(args[0].slice(1)).toEqual([500 - 35, 490]);
    expect(args[1].slice(1)).toEqual([500 - 15, 510]);
    expect(ctx.statesAt('fillText')[0]).toMatchObject({ textBaseline: 'middle', textAlign: 'left', fillStyle: '#ffffff' });
  });

  it("centres lines on the font's ascent and descent where the canvas reports them", () => {
    // Ascent 30, descent 10: the alphabetic baseline lies 10 below each line's middle.
    const ctx = fakeContext(10, [30, 10]);
    const content = { content: 'aaa bbb ccc', width: 75, fontSize: 10, lineHeight: 2 };
    renderTemplateScaled(ctx, slide([text(content), text({ ...content, styledRuns: [{ start: 0, end: 3, fill: '#f00' }] })]), 1000, 1000, new Map());
    const ys = (ctx.of('fillText') as [string, number, number][]).map((a) => a[2]);
    expect(ys).toEqual([500, 520, 500, 500, 520]);
    for (const state of ctx.statesAt('fillText')) expect(state.textBaseline).toBe('alphabetic');
  });

  it.each([
    ['left', 500 - 50],
    ['right', 500 + 50 - 30],
    ['justify', 500 - 50],
  ])('places a %s line', (align, left) => {
    const ctx = draw(slide([text({ content: 'abc', width: 100, textAlign: align })]));
    expect(ctx.of('fillText')[0][1]).toBe(left);
  });

  it('keeps one long word whole on its own line without runs', () => {
    const ctx = draw(slide([text({ content: 'Supercalifragilistic', width: 50 })]));
    expect(fills(ctx)).toEqual(['Supercalifragilistic']);
  });

  it('breaks the same word between characters when there is a styled run', () => {
    const ctx = draw(slide([text({ content: 'abcdefghij', width: 45, styledRuns: [{ start: 0, end: 2, fill: '#4ade80' }] })]));
    expect(fills(ctx)).toEqual(['ab', 'cd', 'efgh', 'ij']);
  });

  it('breaks at the last space of a line with runs', () => {
    const ctx = draw(slide([text({ content: 'ab cd ef', width: 55, styledRuns: [{ start: 3, end: 5, fill: 'red' }] })]));
    // "ab cd" is 50 wide; " ef" overflows at "e": the line ends before the second space.
    expect(fills(ctx)).toEqual(['ab ', 'cd', 'ef']);
  });

  it('draws a styled run after an emoji at its UTF-16 offsets', () => {
    // "🚀" is two UTF-16 code units: "Go" starts at 3.
    const ctx = draw(slide([text({ content: '🚀 Go fast', width: 1000, styledRuns: [{ start: 3, end: 5, fill: '#4ade80' }] })]));
    const batches = ctx.of('fillText').map((a) => a[0]);
    expect(batches).toEqual(['🚀 ', 'Go', ' fast']);
    expect(ctx.statesAt('fillText').map((s) => s.fillStyle)).toEqual(['#ffffff', '#4ade80', '#ffffff']);
    // Widths count code points: the emoji is one character.
    const xs = ctx.of('fillText').map((a) => a[1] as number);
    expect(xs[1] - xs[0]).toBe(20);
  });

  it('draws runs that reach past the end up to the end, and runs past the end not at all', () => {
    const ctx = draw(
      slide([text({ content: 'hello', styledRuns: [{ start: 3, end: 99, fill: 'red' }, { start: 50, end: 60, fill: 'blue' }] })]),
    );
    expect(fills(ctx)).toEqual(['hel', 'lo']);
    expect(ctx.statesAt('fillText').map((s) => s.fillStyle)).toEqual(['#ffffff', 'red']);
  });

  it('treats an empty run list like no runs', () => {
    const withEmpty = draw(slide([text({ content: 'Supercalifragilistic', width: 50, styledRuns: [] })]));
    const without = draw(slide([text({ content: 'Supercalifragilistic', width: 50 })]));
    expect(withEmpty.calls).toEqual(without.calls);
  });

  it('draws nothing for empty content, yet measures one line', () => {
    const ctx = draw(slide([text({ content: '' }), text({ content: '', styledRuns: [{ start: 0, end: 1 }] })]));
    expect(ctx.of('fillText')).toEqual([]);
    setMeasureContext(fakeContext());
    expect(measureTextHeight('', 50, 'Inter', 'bold', 'normal', 400, 1.2)).toBe(60);
    expect(measureTextHeight('aaa bbb ccc', 10, 'Inter', 'bold', 'normal', 75, 1.25)).toBe(25);
    setMeasureContext(null);
  });

  it('underlines the element, or only the runs that say so', () => {
    const ctx = draw(slide([text({ content: 'abc', fontSize: 20, textDecoration: 'underline', color: '#123456' })]));
    expect(ctx.of('moveTo')[0]).toEqual([485, 507]);
    expect(ctx.of('lineTo')[0]).toEqual([515, 507]);
    expect(ctx.statesAt('stroke')[0]).toMatchObject({ strokeStyle: '#123456', lineWidth: 1 });

    const runs = draw(
      slide([text({ content: 'abcd', textDecoration: 'underline', styledRuns: [{ start: 2, end: 4, fill: 'red', underline: true }] })]),
    );
    // The text outside the run keeps the element's underline; the run underlines itself in red.
    expect(runs.statesAt('stroke').map((s) => s.strokeStyle)).toEqual(['#ffffff', 'red']);
  });

  it('builds the font text, assigning it only when it changes', () => {
    const ctx = draw(
      slide([text({ content: 'ab cd', fontFamily: 'Helvetica Neue, Arial', fontWeight: '900', fontStyle: 'italic', fontSize: 30, styledRuns: [{ start: 0, end: 1, fontWeight: 'normal' }] })]),
    );
    const fonts = ctx.calls.filter((c) => c.op === 'set font').map((c) => c.args[0]);
    expect(fonts).toEqual([
      'italic normal 30px "Helvetica Neue", Arial',
      'italic 900 30px "Helvetica Neue", Arial',
      'italic normal 30px "Helvetica Neue", Arial',
      'italic 900 30px "Helvetica Neue", Arial',
    ]);
  });

  it('applies the shadow defaults where a value is zero, and rotates about the centre', () => {
    const ctx = draw(slide([text({ content: 'a', shadow: true, shadowOffsetY: 0, shadowBlur: 0, rotation: 90 })]));
    expect(ctx.statesAt('fillText')[0]).toMatchObject({ shadowOffsetY: 4, shadowBlur: 10, shadowColor: 'rgba(0,0,0,0.5)' });
    expect(ctx.of('translate')[0]).toEqual([500, 500]);
    expect(ctx.of('rotate')[0][0]).toBeCloseTo(Math.PI / 2);
    expect(ctx.of('fillText')[0].slice(1)).toEqual([-5, 0]);
  });

  it('builds segments around sorted runs', () => {
    const segs = buildSegments('abcdef', [{ start: 4, end: 5, fontStyle: 'italic' }, { start: 1, end: 2, fill: 'red', underline: true }], '#fff', 'bold', 'normal', true);
    expect(segs.map((s) => [s.text, s.fill, s.style, s.underline])).toEqual([
      ['a', '#fff', 'normal', true],
      ['b', 'red', 'normal', true],
      ['cd', '#fff', 'normal', true],
      ['e', '#fff', 'italic', false],
      ['f', '#fff', 'normal', true],
    ]);
  });
});

describe('images', () => {
  const cache: ImageCache = new Map([['pic', image(200, 100)]]);
  const img = (props: Record<string, unknown>) => ({ type: 'image', props: { src: 'pic', x: 500, y: 500, width: 100, height: 100, ...props } });

  it('draws nothing at all for a source that did not load', () => {
    const ctx = draw(slide([img({ src: 'missing', shadow: true, borderWidth: 4 })]), 1000, 1000, cache);
    for (const op of ['drawImage', 'fill', 'stroke', 'fillText']) expect(ctx.of(op)).toEqual([]);
  });

  it.each([
    ['center', [50, 0, 100, 100]],
    ['left', [0, 0, 100, 100]],
    ['top-right', [100, 0, 100, 100]],
  ])('crops "cover" at %s in the window', (position, source) => {
    const ctx = draw(slide([img({ objectPosition: position })]), 1000, 1000, cache);
    expect(ctx.of('drawImage')[0].slice(1)).toEqual([...source, -50, -50, 100, 100]);
  });

  it('always centres the "cover" crop in the renderer', () => {
    const ctx = draw(slide([img({ objectPosition: 'left' })]), 1000, 1000, cache, RENDERER_OPTIONS);
    expect(ctx.of('drawImage')[0].slice(1, 5)).toEqual([50, 0, 100, 100]);
  });

  it('fits "contain" inside the box and stretches "fill"', () => {
    const contain = draw(slide([img({ objectFit: 'contain' })]), 1000, 1000, cache);
    expect(contain.of('drawImage')[0].slice(1)).toEqual([-50, -25, 100, 50]);
    const fill = draw(slide([img({ objectFit: 'fill' })]), 1000, 1000, cache);
    expect(fill.of('drawImage')[0].slice(1)).toEqual([0, 0, 200, 100, -50, -50, 100, 100]);
  });

  it('clips to the rounded box, draws the shadow shape underneath and the border on top', () => {
    const ctx = draw(slide([img({ shadow: true, borderRadius: 10, borderWidth: 3, borderColor: '#ff0000' })]), 1000, 1000, cache);
    const ops = ctx.calls.map((c) => c.op).filter((op) => ['fill', 'clip', 'drawImage', 'stroke'].includes(op));
    expect(ops).toEqual(['fill', 'clip', 'drawImage', 'stroke']);
    expect(ctx.statesAt('fill')[0]).toMatchObject({ fillStyle: 'rgba(0,0,0,1)', shadowBlur: 20, shadowOffsetY: 10, shadowColor: 'rgba(0,0,0,0.3)' });
    expect(ctx.statesAt('stroke')[0]).toMatchObject({ strokeStyle: '#ff0000', lineWidth: 3 });
  });

  it('tilts with the perspective matrix only beyond a hundredth of a radian', () => {
    const tilted = draw(slide([img({ rotateX: 30, rotateY: 20 })]), 1000, 1000, cache);
    const [m] = tilted.of('transform') as number[][];
    const rx = (30 * Math.PI) / 180;
    const ry = (20 * Math.PI) / 180;
    [Math.cos(ry), 0.5 * Math.sin(rx), -0.5 * Math.sin(ry), Math.cos(rx), 0, 0].forEach((v, i) => expect(m[i]).toBeCloseTo(v));
    expect(draw(slide([img({ rotateX: 0.5 })]), 1000, 1000, cache).of('transform')).toEqual([]);
  });

  it('draws the placeholder for an empty source', () => {
    const ctx = draw(slide([img({ src: '', width: 200, height: 100, opacity: 0.8 })]));
    expect(ctx.of('fillText')[0]).toEqual(['Drop image here', 0, 0]);
    const [st] = ctx.statesAt('fillText');
    expect(st).toMatchObject({ font: '6px sans-serif', fillStyle: '#6b7280', textAlign: 'center' });
    expect(st.globalAlpha).toBeCloseTo(0.4);
    expect(ctx.statesAt('fill')[0].globalAlpha).toBeCloseTo(0.24);
  });

  it('uses the responsive source at exactly its size in the window only', () => {
    const both: ImageCache = new Map([...cache, ['small', image(10, 10)]]);
    const s = slide([img({ responsiveSrc: { '1000x1000': 'small', '5x5': '' } })]);
    expect(draw(s, 1000, 1000, both).of('drawImage')[0][0]).toBe(both.get('small'));
    expect(draw(s, 1000, 1000, both, RENDERER_OPTIONS).of('drawImage')[0][0]).toBe(both.get('pic'));
    expect(draw(s, 500, 500, both).of('drawImage')[0][0]).toBe(both.get('pic'));
    expect(imageSources(s)).toEqual(['pic', 'small']);
    expect(imageSources(s, RENDERER_OPTIONS)).toEqual(['pic']);
  });
});

describe('roundRect', () => {
  it('limits the radius to half the smaller side', () => {
    const ctx = fakeContext();
    roundRect(ctx, 0, 0, 100, 40, 50);
    expect(ctx.of('moveTo')[0]).toEqual([20, 0]);
    expect(ctx.of('quadraticCurveTo')[0]).toEqual([100, 0, 100, 20]);
    expect(ctx.calls.at(-1)?.op).toBe('closePath');
  });

  it('draws sharp corners for radius 0 on a new path', () => {
    const ctx = fakeContext();
    roundRect(ctx, 1, 2, 3, 4, 0);
    expect(ctx.calls.map((c) => c.op)).toEqual(['beginPath', 'rect']);
  });
});

describe('family lists', () => {
  it('quotes every name that is not a plain identifier, in the window and the renderer alike', () => {
    const cases: Array<[string, string]> = [
      ['Helvetica Neue,Inter , "Already Quoted", sans-serif', '"Helvetica Neue", Inter, "Already Quoted", sans-serif'],
      ['Font Awesome 6 Free, sans-serif', '"Font Awesome 6 Free", sans-serif'],
      ['3Dumb', '"3Dumb"'],
      ["'Single Quoted', serif", "'Single Quoted', serif"],
      ['Odd "Name" \\ x', '"Odd \\"Name\\" \\\\ x"'],
      ['Noto Sans CJK JP', '"Noto Sans CJK JP"'],
      ['Inter, system-ui, sans-serif', 'Inter, system-ui, sans-serif'],
    ];
    for (const [family, quoted] of cases) expect(quoteFamilyList(family)).toBe(quoted);

    const t = text({ content: 'a', fontFamily: 'Font Awesome 6 Free, Inter' });
    for (const options of [WINDOW_OPTIONS, RENDERER_OPTIONS]) {
      const ctx = draw(slide([t]), 1000, 1000, new Map(), options);
      expect(ctx.statesAt('fillText')[0].font).toBe('bold 48px "Font Awesome 6 Free", Inter');
    }
  });

  it('puts the stand-ins of Georgia right after it, once', () => {
    expect(canvasFamilyList('Georgia')).toBe('Georgia, Gelasio, C059');
    expect(canvasFamilyList('"Georgia", serif')).toBe('"Georgia", Gelasio, C059, serif');
    expect(canvasFamilyList('georgia, C059, serif')).toBe('georgia, Gelasio, C059, serif');
    expect(canvasFamilyList('Inter, system-ui, sans-serif')).toBe('Inter, system-ui, sans-serif');
    const ctx = draw(slide([text({ content: 'a', fontFamily: 'Georgia', fontStyle: 'italic' })]));
    expect(ctx.statesAt('fillText')[0].font).toBe('italic bold 48px Georgia, Gelasio, C059');
  });

  it('measures with the family list it draws with', () => {
    const ctx = fakeContext();
    setMeasureContext(ctx);
    measureTextHeight('a', 50, 'Georgia', 'bold', 'normal', 400, 1.2);
    setMeasureContext(null);
    expect(ctx.font).toBe('bold 50px Georgia, Gelasio, C059');
  });
});
