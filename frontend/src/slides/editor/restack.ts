// Re-stacking a slide's texts after their words or sizes changed: each text takes its newly
// measured height and the texts are laid out top to bottom again, keeping the gaps they had
// in the baseline (the slide as it was before the first change).
import { measureTextHeight } from '../canvasEngine';
import type { SlideElement } from '../model';

type P = Record<string, unknown>;

function n(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function measured(el: SlideElement): number {
  const p = el.props as P;
  const str = (v: unknown, d: string) => (typeof v === 'string' && v !== '' ? v : d);
  return measureTextHeight(
    typeof p.content === 'string' ? p.content : '',
    n(p.fontSize) || 48,
    str(p.fontFamily, 'Inter, system-ui, sans-serif'),
    str(p.fontWeight, 'bold'),
    str(p.fontStyle, 'normal'),
    n(p.width) || 1000,
    n(p.lineHeight) || 1.2,
  );
}

const storedHeight = (el: SlideElement) => n((el.props as P).height);
const yOf = (el: SlideElement) => n((el.props as P).y);

export function restackTextElements(elements: readonly SlideElement[], baseline?: readonly SlideElement[]): SlideElement[] {
  const texts = elements.map((el, index) => ({ el, index })).filter(({ el }) => el.type === 'text');
  if (texts.length < 2) return [...elements];
  const base = (baseline ?? elements).filter((el) => el.type === 'text').sort((a, b) => yOf(a) - yOf(b));
  texts.sort((a, b) => yOf(a.el) - yOf(b.el));

  const H = (el: SlideElement) => storedHeight(el) || measured(el);
  const gaps: number[] = [];
  for (let i = 0; i + 1 < base.length; i++) {
    const upper = base[i];
    const lower = base[i + 1];
    gaps.push(Math.max(10, yOf(lower) - H(lower) / 2 - (yOf(upper) + H(upper) / 2)));
  }
  while (gaps.length < texts.length - 1) gaps.push(gaps.length > 0 ? gaps[gaps.length - 1] : 30);

  const out = [...elements];
  let bottom = 0;
  texts.forEach(({ el, index }, i) => {
    const height = measured(el);
    let y: number;
    if (i === 0) {
      const top = Math.max(150, (yOf(el) || 300) - (storedHeight(el) || height) / 2);
      y = Math.round(top + height / 2);
      bottom = top + height;
    } else {
      const centre = bottom + gaps[i - 1] + height / 2;
      y = Math.round(centre);
      bottom = centre + height / 2;
    }
    out[index] = { ...el, props: { ...el.props, y, height } } as SlideElement;
  });
  return out;
}
