import { afterEach, describe, expect, it } from 'vitest';
import type { JSX } from 'solid-js';
import { render } from 'solid-js/web';
import { setShellBridge } from '../../shell';
import { createFakeShell } from '../../shell/fake';
import { createBackground, createImage, createText } from '../model';
import { layerLabel } from './LayersPanel';
import { cleanResponsiveMap, previewSlide } from './ResponsiveImageDialog';
import { RichTextInput } from './RichTextInput';
import { SlideQuickEditor, textBadge } from './SlideQuickEditor';
import type { Slide, StyledRun } from '../model';
import { registerSystemFonts, resetSystemFontsForTest, systemFonts } from './systemFonts';

/** Each test renders into a host element of its own; afterwards it is disposed of and the
 *  page emptied. */
function hostPerTest(): (ui: () => JSX.Element) => HTMLElement {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.replaceChildren();
  });
  return (ui) => {
    const host = document.createElement('div');
    document.body.append(host);
    dispose = render(ui, host);
    return host;
  };
}

describe('RichTextInput', () => {
  const mount = hostPerTest();

  it('shows markup-like words as text, one span per piece with the run’s look', () => {
    const host = mount(() => (
      <RichTextInput
        content={'<b>x</b> & more'}
        runs={[{ start: 9, end: 10, fill: '#ff0000', fontWeight: 'bold', underline: true }]}
        color="#ffffff"
        fontWeight="normal"
        onContentChange={() => {}}
        onStyleChange={() => {}}
      />
    ));
    const box = host.querySelector('[data-rich-text]')!;
    expect(box.querySelector('b')).toBeNull();
    const spans = [...box.querySelectorAll('span')].map((s) => [s.textContent, (s as HTMLElement).style.fontWeight]);
    expect(spans).toEqual([
      ['<b>x</b> ', 'normal'],
      ['&', 'bold'],
      [' more', 'normal'],
    ]);
    expect((box.querySelectorAll('span')[1] as HTMLElement).style.textDecoration).toBe('underline');
  });

  it('applies a toolbar change to the whole text when nothing is selected', () => {
    const changes: Array<Record<string, unknown>> = [];
    const host = mount(() => (
      <RichTextInput
        content="Hello"
        runs={[{ start: 0, end: 2, fill: '#f00' }]}
        fontStyle="normal"
        onContentChange={() => {}}
        onStyleChange={(c) => changes.push(c)}
      />
    ));
    (host.querySelector('[data-rt="italic"]') as HTMLButtonElement).click();
    expect(changes).toEqual([{ fontStyle: 'italic', styledRuns: [] }]);
  });
});

describe('SlideQuickEditor', () => {
  const mount = hostPerTest();

  it('carries a headline’s coloured run along when its words are edited', () => {
    const slides: Slide[] = [
      {
        name: 'FitLife - Hero',
        width: 1290,
        height: 2796,
        elements: [createBackground(), createText({ content: 'Transform your body', fontSize: 108, styledRuns: [{ start: 15, end: 19, fill: '#4ade80' }] })],
      },
    ];
    let latest = slides;
    const host = mount(() => <SlideQuickEditor slides={slides} onSlidesChange={(next) => (latest = next)} index={0} onIndexChange={() => {}} />);
    const box = host.querySelector('[data-rich-text]') as HTMLElement;
    box.textContent = 'Now transform your body';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    const props = latest[0].elements[1].props;
    expect(props.content).toBe('Now transform your body');
    expect(props.styledRuns as StyledRun[]).toEqual([{ start: 19, end: 23, fill: '#4ade80' }]);
  });
});

describe('registerSystemFonts', () => {
  afterEach(() => {
    setShellBridge(null);
    resetSystemFontsForTest();
  });

  it('loads the families once and declares them to the page', async () => {
    const shell = createFakeShell();
    shell.handlers.set('cmd_list_system_fonts', () => ['Inter', 'Noto Sans']);
    setShellBridge(shell);
    await registerSystemFonts();
    await registerSystemFonts();
    expect(shell.calls.filter((c) => c.command === 'cmd_list_system_fonts')).toHaveLength(1);
    expect(systemFonts()).toEqual(['Inter', 'Noto Sans']);
    const style = document.head.querySelector('style[data-system-fonts]');
    expect(style?.textContent).toBe(
      '@font-face { font-family: "Inter"; src: local("Inter"); }\n@font-face { font-family: "Noto Sans"; src: local("Noto Sans"); }',
    );
  });

  it('leaves the list empty when the command fails', async () => {
    const shell = createFakeShell();
    shell.failures.set('cmd_list_system_fonts', 'no fonts');
    setShellBridge(shell);
    expect(await registerSystemFonts()).toEqual([]);
    expect(document.head.querySelector('style[data-system-fonts]')).toBeNull();
  });
});

describe('labels and responsive maps', () => {
  it('labels layers by type and content', () => {
    expect(layerLabel(createBackground())).toBe('Background');
    expect(layerLabel(createText({ content: 'A headline longer than eighteen' }))).toBe('A headline longer ');
    expect(layerLabel(createText({ content: '' }))).toBe('Text');
    expect(layerLabel(createImage())).toBe('Image (empty)');
    expect(layerLabel(createImage({ src: 'data:image/png;base64,xx' }))).toBe('Image');
  });

  it('badges a text of 80 px and more as a headline', () => {
    expect(textBadge(80)).toBe('Headline');
    expect(textBadge(79)).toBe('Subtitle');
    expect(textBadge(undefined)).toBe('Subtitle');
  });

  it('drops empty entries and stores no map when none is left', () => {
    expect(cleanResponsiveMap({ '1242x2208': 'data:a', '2160x3840': '' })).toEqual({ '1242x2208': 'data:a' });
    expect(cleanResponsiveMap({ '1242x2208': '' })).toBeUndefined();
  });

  it('previews each image with its picture for the size', () => {
    const edited = createImage({ src: 'default' });
    const other = createImage({ src: 'other', responsiveSrc: { '1242x2208': 'other-small' } });
    const slide = { name: 'S', width: 1290, height: 2796, elements: [edited, other] };
    const copy = previewSlide(slide, edited.id, { '1242x2208': 'edited-small' }, '1242x2208');
    expect(copy.elements.map((e) => e.props.src)).toEqual(['edited-small', 'other-small']);
    expect(slide.elements[0].props.src).toBe('default');
    expect(previewSlide(slide, edited.id, {}, '2160x3840').elements.map((e) => e.props.src)).toEqual(['default', 'other']);
  });
});
