import { describe, expect, it } from 'vitest';
import { renderTemplateScaled, type ImageCache } from './canvasEngine';
import { asWindowShows, requestImage, windowCanLoad } from './imageCache';
import { createBackground, createImage, createText, type Slide } from './model';
import { fakeContext } from './testing/fakeContext';

describe('requestImage', () => {
  it('enters loaded images, answers cached ones at once and retries failures later', async () => {
    const cache: ImageCache = new Map();
    const loads: string[] = [];
    let failNext = true;
    const load = async (src: string) => {
      loads.push(src);
      if (failNext) {
        failNext = false;
        return null;
      }
      return { naturalWidth: 1, naturalHeight: 1 } as unknown as CanvasImageSource;
    };
    expect(await requestImage('a', cache, load)).toBe(false);
    expect(cache.has('a')).toBe(false);
    expect(await requestImage('a', cache, load)).toBe(true);
    expect(await requestImage('a', cache, load)).toBe(true);
    expect(loads).toEqual(['a', 'a']);
    expect([...cache.keys()]).toEqual(['a']);
  });
});

describe('pictures the window cannot load', () => {
  const photo = 'https://images.example/photo-1-abc?w=1290';
  const slide = (): Slide => ({
    name: 'ZenSleep - Welcome',
    width: 1290,
    height: 2796,
    elements: [
      createBackground(),
      createImage({ src: photo, opacity: 0.4 }),
      createImage({ src: 'data:image/png;base64,AAAA', responsiveSrc: { '1242x2208': photo, '2048x2732': 'data:image/png;base64,BBBB' } }),
      createText({ content: 'Love your nights again' }),
    ],
  });

  it('are never requested', async () => {
    const loads: string[] = [];
    const load = async (src: string) => {
      loads.push(src);
      return { naturalWidth: 1, naturalHeight: 1 } as unknown as CanvasImageSource;
    };
    expect(await requestImage(photo, new Map(), load)).toBe(false);
    expect(await requestImage('HTTP://x/y.png', new Map(), load)).toBe(false);
    expect(await requestImage('data:image/png;base64,AAAA', new Map(), load)).toBe(true);
    expect(loads).toEqual(['data:image/png;base64,AAAA']);
    expect(windowCanLoad('asset:img_1')).toBe(true);
  });

  it('are shown as the placeholder while the stored slide keeps their addresses', () => {
    const stored = slide();
    const shown = asWindowShows(stored);
    expect(shown.elements[1].props).toMatchObject({ src: '', opacity: 0.4 });
    expect(shown.elements[2].props.src).toBe('data:image/png;base64,AAAA');
    expect(shown.elements[2].props.responsiveSrc).toEqual({ '2048x2732': 'data:image/png;base64,BBBB' });
    expect(stored.elements[1].props.src).toBe(photo);
    expect((stored.elements[2].props.responsiveSrc as Record<string, string>)['1242x2208']).toBe(photo);
    // A slide without such pictures is drawn as it is.
    const plain: Slide = { ...stored, elements: [stored.elements[0], stored.elements[3]] };
    expect(asWindowShows(plain)).toBe(plain);
  });

  it('draw the placeholder where the photo goes', () => {
    const ctx = fakeContext();
    renderTemplateScaled(ctx, asWindowShows(slide()), 1290, 2796, new Map());
    expect(ctx.of('fillText').filter((args) => args[0] === 'Drop image here')).toHaveLength(1);
  });
});
