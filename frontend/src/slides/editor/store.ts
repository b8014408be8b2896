// The slide editor's state for one page: the slides, the current slide, the selection and a
// 50-deep undo history. Slides are never changed in place: every edit builds a new list and a
// new slide object, so anything keyed by slide object (the strip's thumbnails) sees exactly
// which slides changed.
import { createSignal, type Accessor } from 'solid-js';
import { pageImageCache } from '../imageCache';
import type { ImageCache } from '../canvasEngine';
import { createBackground, createImage, createText, type Slide, type SlideElement } from '../model';
import { alignElements, type AlignKind } from './panelLogic';
import { propsWithChanges } from './richText';

export const UNDO_DEPTH = 50;

export interface HistoryEntry {
  slideIndex: number;
  elements: SlideElement[];
}

export type DragMode = 'none' | 'move' | 'resize' | 'rotate';

export interface SlideEditorStore {
  slides: Accessor<Slide[]>;
  currentIndex: Accessor<number>;
  currentSlide: Accessor<Slide | undefined>;
  selectedIds: Accessor<string[]>;
  /** The first selected id, or null. */
  primaryId: Accessor<string | null>;
  version: Accessor<number>;
  imageCache: ImageCache;
  /** What the pointer is doing; kept here so panels can tell a drag is on. */
  dragMode: DragMode;
  handleIndex: number;

  /** A new document (opening a project or a file): first slide current, nothing selected, fresh history. */
  load(slides: Slide[]): void;
  setCurrentIndex(index: number): void;
  bumpVersion(): void;
  replaceCurrentSlide(next: Slide | ((current: Slide) => Slide | null | undefined) | null | undefined): void;
  addSlide(): void;
  duplicateSlide(): void;
  deleteSlide(index: number): void;
  moveSlide(from: number, to: number): void;
  select(id: string | null): void;
  toggle(id: string): void;
  /** `caret`: where the caret stands after an edit of the words, when known (runs follow it). */
  updateElement(id: string, changes: Record<string, unknown>, skipUndo?: boolean, caret?: number): void;
  addElement(type: 'text' | 'image'): void;
  deleteElement(id: string): void;
  moveLayer(id: string, direction: 'up' | 'down'): void;
  align(kind: AlignKind): void;
  recordUndo(): void;
  undo(): void;
  redo(): void;
  canUndo(): boolean;
  canRedo(): boolean;
}

const clone = <T>(v: T): T => structuredClone(v);

export function createSlideEditorStore(initial: Slide[] = [], imageCache: ImageCache = pageImageCache): SlideEditorStore {
  const [slides, setSlides] = createSignal<Slide[]>(initial);
  const [currentIndex, setCurrentIndex] = createSignal(0);
  const [selectedIds, setSelectedIds] = createSignal<string[]>([]);
  const [version, setVersion] = createSignal(0);
  let undoStack: HistoryEntry[] = [];
  let redoStack: HistoryEntry[] = [];

  const bump = () => setVersion((v) => v + 1);
  const currentSlide = () => slides()[currentIndex()];

  const setSlideAt = (index: number, slide: Slide) => {
    const next = [...slides()];
    next[index] = slide;
    setSlides(next);
  };

  const mapCurrentElements = (fn: (els: SlideElement[]) => SlideElement[]) => {
    const slide = currentSlide();
    if (!slide) return;
    setSlideAt(currentIndex(), { ...slide, elements: fn(slide.elements) });
  };

  const store: SlideEditorStore = {
    slides,
    currentIndex,
    currentSlide,
    selectedIds,
    primaryId: () => selectedIds()[0] ?? null,
    version,
    imageCache,
    dragMode: 'none',
    handleIndex: -1,

    load(next) {
      setSlides(next);
      setCurrentIndex(0);
      setSelectedIds([]);
      undoStack = [];
      redoStack = [];
      bump();
    },

    setCurrentIndex(index) {
      setCurrentIndex(index);
    },

    bumpVersion: bump,

    replaceCurrentSlide(next) {
      const slide = currentSlide();
      const value = typeof next === 'function' ? (slide ? next(slide) : null) : next;
      if (!value) return;
      if (slides().length === 0) {
        setSlides([value]);
        setCurrentIndex(0);
      } else {
        setSlideAt(currentIndex(), value);
      }
    },

    addSlide() {
      const slide = currentSlide();
      if (!slide) return;
      const bg = slide.elements.find((e) => e.type === 'background');
      const { width, height } = slide;
      const added: Slide = {
        name: `Slide ${slides().length + 1}`,
        width,
        height,
        elements: [
          bg ? clone(bg) : createBackground({ fill: '#0a0a0a' }),
          createText({
            x: width / 2,
            y: width < height ? 300 : 150,
            content: 'New Slide',
            width: 0.8 * width,
            height: 100,
            fontSize: 72,
          }),
        ],
      };
      setSlides([...slides(), added]);
      setCurrentIndex(slides().length - 1);
    },

    duplicateSlide() {
      const slide = currentSlide();
      if (!slide) return;
      const copy: Slide = { ...clone(slide), name: `${slide.name} (copy)` };
      const at = currentIndex() + 1;
      const next = [...slides()];
      next.splice(at, 0, copy);
      setSlides(next);
      setCurrentIndex(at);
    },

    deleteSlide(index) {
      const list = slides();
      if (list.length <= 1 || index < 0 || index >= list.length) return;
      const next = list.filter((_, i) => i !== index);
      setSlides(next);
      if (currentIndex() > next.length - 1) setCurrentIndex(next.length - 1);
      setSelectedIds([]);
    },

    moveSlide(from, to) {
      const list = slides();
      if (from < 0 || from >= list.length || to < 0 || to >= list.length) return;
      const next = [...list];
      const [moved] = next.splice(from, 1);
      next.splice(to, 0, moved);
      setSlides(next);
      setCurrentIndex(to);
    },

    select(id) {
      setSelectedIds(id ? [id] : []);
    },

    toggle(id) {
      const ids = selectedIds();
      setSelectedIds(ids.includes(id) ? ids.filter((i) => i !== id) : [...ids, id]);
    },

    updateElement(id, changes, skipUndo = false, caret) {
      if (!skipUndo) store.recordUndo();
      mapCurrentElements((els) =>
        els.map((e) => (e.id === id ? ({ ...e, props: propsWithChanges(e.props, changes, caret) } as SlideElement) : e)),
      );
    },

    addElement(type) {
      const slide = currentSlide();
      if (!slide) return;
      store.recordUndo();
      const at = { x: slide.width / 2, y: slide.height / 2 };
      const el = type === 'text' ? createText({ ...at, content: 'New Text' }) : createImage(at);
      mapCurrentElements((els) => [...els, el]);
      setSelectedIds([el.id]);
    },

    deleteElement(id) {
      if (!currentSlide()) return;
      store.recordUndo();
      mapCurrentElements((els) => els.filter((e) => e.id !== id));
      if (selectedIds()[0] === id) setSelectedIds([]);
    },

    moveLayer(id, direction) {
      const slide = currentSlide();
      if (!slide) return;
      const i = slide.elements.findIndex((e) => e.id === id);
      const j = direction === 'up' ? i + 1 : i - 1;
      if (i < 0 || j < 0 || j >= slide.elements.length) return;
      store.recordUndo();
      mapCurrentElements((els) => {
        const next = [...els];
        [next[i], next[j]] = [next[j], next[i]];
        return next;
      });
    },

    align(kind) {
      const slide = currentSlide();
      if (!slide) return;
      for (const { id, changes } of alignElements(slide, selectedIds(), kind)) store.updateElement(id, changes);
    },

    recordUndo() {
      const slide = currentSlide();
      if (!slide) return;
      undoStack.push({ slideIndex: currentIndex(), elements: clone(slide.elements) });
      if (undoStack.length > UNDO_DEPTH) undoStack.shift();
      redoStack = [];
      bump();
    },

    undo() {
      step(undoStack, redoStack);
    },

    redo() {
      step(redoStack, undoStack);
    },

    canUndo() {
      version();
      return undoStack.length > 0;
    },

    canRedo() {
      version();
      return redoStack.length > 0;
    },
  };

  // Undo and redo mirror each other: the current slide's elements go onto the other stack,
  // and the popped entry's slide becomes current with its elements put back.
  function step(from: HistoryEntry[], to: HistoryEntry[]) {
    const entry = from.pop();
    if (!entry) return;
    const slide = currentSlide();
    if (slide) to.push({ slideIndex: currentIndex(), elements: clone(slide.elements) });
    const target = slides()[entry.slideIndex];
    if (target) {
      setCurrentIndex(entry.slideIndex);
      setSlideAt(entry.slideIndex, { ...target, elements: entry.elements });
      const ids = new Set(entry.elements.map((e) => e.id));
      setSelectedIds(selectedIds().filter((id) => ids.has(id)));
    }
    bump();
  }

  return store;
}
