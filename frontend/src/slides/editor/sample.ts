// A small two-slide document the builder opens with until it loads a stored project.
import { createBackground, createImage, createText, type Slide } from '../model';

export function sampleSlides(): Slide[] {
  return [
    {
      name: 'Welcome',
      width: 1290,
      height: 2796,
      elements: [
        createBackground({
          fill: '#0b1220',
          fillStack: {
            direction: 'vertical',
            segments: [
              { percent: 60, type: 'linear', color: '#0b1220', angle: 90, stops: [{ color: '#0b1220', position: 0 }, { color: '#123b3a', position: 100 }], opacity: 1 },
              { percent: 40, type: 'solid', color: '#0f2e2c', opacity: 1 },
            ],
          },
        }),
        createText({ content: 'Plan your day in seconds', x: 645, y: 330, width: 1000, height: 259, fontSize: 108, fontWeight: '900' }),
        createText({
          content: 'Smart lists that sort themselves',
          x: 645,
          y: 540,
          width: 1000,
          height: 67,
          fontSize: 56,
          fontWeight: 'normal',
          color: '#cbd5e1',
          styledRuns: [{ start: 0, end: 11, fill: '#4ade80' }],
        }),
        createImage({ x: 645, y: 1700, width: 900, height: 1800, borderRadius: 64 }),
      ],
    },
    {
      name: 'Focus',
      width: 1290,
      height: 2796,
      elements: [
        createBackground({ fill: '#1e1b4b' }),
        createText({ content: 'Stay in the flow', x: 645, y: 300, width: 1000, height: 130, fontSize: 108 }),
        createImage({ x: 645, y: 1600, width: 900, height: 1800, borderRadius: 64 }),
      ],
    },
  ];
}
