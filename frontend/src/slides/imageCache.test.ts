import { describe, expect, it } from 'vitest';
import type { ImageCache } from './canvasEngine';
import { requestImage } from './imageCache';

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
