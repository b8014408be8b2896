import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from 'solid-js/web';
import { createBackground, createText, type Slide } from '../model';
import { SlideEditorCanvas } from './SlideEditorCanvas';
import { createSlideEditorStore, type SlideEditorStore } from './store';

// jsdom has no 2D context: the canvas draws nothing, while its keyboard handling is real.
let dispose: (() => void) | undefined;
let store: SlideEditorStore;
let bg: Slide['elements'][number];
let a: Slide['elements'][number];
let b: Slide['elements'][number];

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  bg = createBackground();
  a = createText({ x: 300, y: 600, width: 200, height: 100 });
  b = createText({ x: 900, y: 1500, width: 200, height: 100 });
  store = createSlideEditorStore([{ name: 'S', width: 1290, height: 2796, elements: [bg, a, b] }]);
  const host = document.createElement('div');
  document.body.append(host);
  dispose = render(() => <SlideEditorCanvas store={store} />, host);
});
afterEach(() => {
  dispose?.();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

const key = (k: string, init: KeyboardEventInit = {}, target: EventTarget = window) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }));
const props = (id: string) => store.currentSlide()!.elements.find((e) => e.id === id)!.props;
const steps = () => {
  let n = 0;
  while (store.canUndo()) {
    store.undo();
    n++;
  }
  return n;
};

describe('canvas keyboard', () => {
  it('nudges every selected element, 10 with Shift, as one undo step each press', () => {
    store.select(a.id);
    store.toggle(b.id);
    key('ArrowRight');
    key('ArrowDown', { shiftKey: true });
    expect([props(a.id).x, props(a.id).y]).toEqual([301, 610]);
    expect([props(b.id).x, props(b.id).y]).toEqual([901, 1510]);
    expect(steps()).toBe(2);
    expect(props(a.id).x).toBe(300);
  });

  it('deletes a selected text with Delete, but never the background', () => {
    store.select(bg.id);
    key('Delete');
    key('Backspace');
    expect(store.currentSlide()!.elements).toHaveLength(3);
    expect(store.canUndo()).toBe(false);
    store.select(a.id);
    key('Backspace');
    expect(store.currentSlide()!.elements.map((e) => e.id)).toEqual([bg.id, b.id]);
    expect(steps()).toBe(1);
  });

  it('acts on the selection only while focus is in the editor, never on a button elsewhere or in a dialog', () => {
    store.select(a.id);
    const canvas = document.querySelector('[data-slide-canvas]') as HTMLCanvasElement;
    const pageButton = document.createElement('button');
    document.body.append(pageButton);
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    const dialogButton = document.createElement('button');
    dialog.append(dialogButton);

    // Real focus moves: the events go where the user's keys would.
    pageButton.focus();
    expect(document.activeElement).toBe(pageButton);
    for (const k of ['Backspace', 'Delete', 'ArrowLeft', 'ArrowDown']) key(k, {}, pageButton);
    expect(store.currentSlide()!.elements).toHaveLength(3);
    expect([props(a.id).x, props(a.id).y]).toEqual([300, 600]);

    document.body.append(dialog);
    dialogButton.focus();
    for (const k of ['Backspace', 'ArrowRight']) key(k, {}, dialogButton);
    // With the dialog open, not even the canvas takes them.
    canvas.focus();
    key('Backspace', {}, canvas);
    expect(store.currentSlide()!.elements).toHaveLength(3);
    expect(props(a.id).x).toBe(300);
    dialog.remove();

    canvas.focus();
    key('ArrowRight', {}, canvas);
    expect(props(a.id).x).toBe(301);
    key('Delete', {}, canvas);
    expect(store.currentSlide()!.elements.map((e) => e.id)).toEqual([bg.id, b.id]);
  });

  it('undoes and redoes with Cmd or Ctrl and Z, except while typing in a field', () => {
    store.updateElement(a.id, { x: 5 });
    const input = document.createElement('input');
    document.body.append(input);
    key('z', { ctrlKey: true }, input);
    expect(props(a.id).x).toBe(5);
    key('z', { metaKey: true });
    expect(props(a.id).x).toBe(300);
    key('Z', { ctrlKey: true, shiftKey: true });
    expect(props(a.id).x).toBe(5);
  });
});
