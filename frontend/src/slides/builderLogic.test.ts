import { describe, expect, it } from 'vitest';
import { exportButtonLabel, exportFileName, exportSizes, formatProjectDate, parseImportFile, sanitizeAiSlide, thumbHeight } from './builderLogic';

const slide = (extra: Record<string, unknown> = {}) => ({ name: 'A', width: 1290, height: 2796, elements: [], ...extra });

describe('AI reply', () => {
  it('drops shapes and unknown elements and puts a dark background first', () => {
    const reply = JSON.stringify({
      name: 'Glow',
      width: 1290,
      height: 2796,
      elements: [
        { type: 'text', props: { content: '<b>Hi</b>' } },
        { type: 'shape', props: { shape: 'circle' } },
        { type: 'image' },
        'junk',
        { type: 'image', props: { src: '' } },
      ],
    });
    const s = sanitizeAiSlide(reply);
    expect(s.name).toBe('Glow');
    expect(s.elements.map((e) => e.type)).toEqual(['background', 'text', 'image']);
    expect(s.elements[0].props.fill).toBe('#0a0a0a');
    expect(s.elements[1].props.content).toBe('<b>Hi</b>');
  });

  it('keeps a leading background and gives an empty reply a background only', () => {
    const s = sanitizeAiSlide(JSON.stringify(slide({ elements: [{ type: 'background', props: { fill: '#123456' } }] })));
    expect(s.elements).toHaveLength(1);
    expect(s.elements[0].props.fill).toBe('#123456');
    expect(sanitizeAiSlide('{"name":"x"}').elements.map((e) => e.type)).toEqual(['background']);
  });

  it('rejects text that is not JSON of an object', () => {
    expect(() => sanitizeAiSlide('Sure! Here is your slide')).toThrow();
    expect(() => sanitizeAiSlide('[1,2]')).toThrow('The reply is not a slide');
  });
});

describe('import file', () => {
  it.each([
    ['{"slides": []}', 'document', 0],
    [JSON.stringify({ slides: [slide(), slide({ name: 'B' })] }), 'document', 2],
    [JSON.stringify(slide()), 'slide', 1],
  ])('reads %s', (text, kind, count) => {
    const file = parseImportFile(text);
    expect(file.kind).toBe(kind);
    expect(file.kind === 'document' ? file.slides.length : 1).toBe(count);
  });

  it.each([
    [JSON.stringify({ name: 'A', width: 1290, elements: [] }), 'Invalid'],
    [JSON.stringify(slide({ width: 0 })), 'Invalid'],
    [JSON.stringify(slide({ height: '2796' })), 'Invalid'],
    [JSON.stringify({ slides: [{ width: 1 }] }), 'Invalid'],
    [JSON.stringify(slide({ elements: [{ type: 'script', props: {} }] })), 'Invalid element'],
    [JSON.stringify(slide({ elements: 'x' })), 'Invalid'],
    ['null', 'Invalid'],
  ])('rejects %s with "%s"', (text, message) => {
    expect(() => parseImportFile(text)).toThrow(new Error(message));
  });

  it('rejects text that is not JSON', () => {
    expect(() => parseImportFile('not json')).toThrow(SyntaxError);
  });
});

describe('image export', () => {
  it('names files by slide and, for several sizes, by size', () => {
    const sizes = exportSizes('all');
    expect(sizes).toHaveLength(8);
    const names = [0, 1, 2, 3, 4].flatMap((i) => sizes.map((s) => exportFileName(i, s, true)));
    expect(names).toHaveLength(40);
    expect(names).toContain('slide-3-2048x2732.png');
    expect(exportFileName(0, sizes[3], false)).toBe('slide-1.png');
    expect(exportSizes('1284x2778').map((s) => s.label)).toEqual(['iPhones 6.5"']);
  });

  it('labels the export button with the file count', () => {
    expect(exportButtonLabel(5, 'all')).toBe('Export 40 Images');
    expect(exportButtonLabel(1, '1284x2778')).toBe('Export 1 Image');
    expect(exportButtonLabel(3, '1284x2778')).toBe('Export 3 Images');
  });

  it('keeps thumbnails in proportion', () => {
    expect(thumbHeight(288, { width: 1290, height: 2796 })).toBe(624);
    expect(thumbHeight(180, { width: 1290, height: 2796 })).toBe(390);
  });
});

describe('project dates', () => {
  it('reads the stored UTC text and falls back to it when unreadable', () => {
    expect(formatProjectDate('2026-03-04 10:00:00', 'en-US')).toBe('Mar 4, 2026');
    expect(formatProjectDate('yesterday', 'en-US')).toBe('yesterday');
  });
});
