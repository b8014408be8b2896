// The editor's canvas: the current slide drawn at its design size (or a chosen device size),
// fitted into the space it has, with the selection and snapping guides drawn over it. The
// pointer selects, moves, resizes and rotates; the keyboard undoes, deletes and nudges.
import { createEffect, createMemo, createSignal, on, onCleanup, onMount, Show } from 'solid-js';
import { imageSources, renderTemplateScaled } from '../canvasEngine';
import { asWindowShows, requestImage } from '../imageCache';
import type { Slide } from '../model';
import {
  boxOf,
  clientToDesign,
  computeSnap,
  drawGuides,
  drawSelection,
  fitSize,
  hasGeometry,
  hitTest,
  resizeFromHandle,
  rotationFromPointer,
  type Guide,
} from './geometry';
import type { SlideEditorStore } from './store';

export const NUDGE_GUIDE_MS = 600;
export const RESIZE_REDRAW_MS = 150;

interface Drag {
  id: string;
  handle: number;
  startX: number;
  startY: number;
  start: { x: number; y: number; width: number; height: number };
}

/** Whether a key event belongs to a field being typed in (it keeps its own undo). */
function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT' || target.isContentEditable;
}

/**
 * Whether a key press belongs to the editor: focus on the canvas or in one of the editor's
 * panels, or on nothing in particular (the page itself), and no dialog open over it. Focus on
 * a button of the page or of an open dialog is somewhere else, and Backspace or an arrow there
 * must not delete or move the selected element.
 */
function isEditorKey(target: EventTarget | null, canvas: HTMLCanvasElement | undefined): boolean {
  if (document.querySelector('[aria-modal="true"]')) return false;
  // The window or the document: no element has the focus.
  if (!(target instanceof Element)) return true;
  if (target === document.body || target === document.documentElement) return true;
  return target === canvas || target.closest('[data-slide-editor]') !== null;
}

export function SlideEditorCanvas(props: {
  store: SlideEditorStore;
  previewWidth?: number;
  previewHeight?: number;
  class?: string;
}) {
  // The store is one object for the page's life; its state is read through its accessors.
  // eslint-disable-next-line solid/reactivity
  const s = props.store;
  let frame!: HTMLDivElement;
  let canvas!: HTMLCanvasElement;
  const [space, setSpace] = createSignal({ width: 0, height: 0 });
  const [guides, setGuides] = createSignal<Guide[]>([]);
  const [redraws, setRedraws] = createSignal(0);
  const redraw = () => setRedraws((n) => n + 1);

  const design = createMemo(() => {
    const slide = s.currentSlide();
    return { width: slide?.width || 1290, height: slide?.height || 2796 };
  });
  const pixel = () =>
    props.previewWidth && props.previewHeight ? { width: props.previewWidth, height: props.previewHeight } : design();
  const shown = createMemo(() => fitSize(pixel().width, pixel().height, space().width, space().height));

  // ---- drawing ----

  const draw = () => {
    const slide = s.currentSlide();
    const { width: pw, height: ph } = pixel();
    // Reassigning the size clears the canvas; only do it when it changes.
    if (canvas.width !== pw) canvas.width = pw;
    if (canvas.height !== ph) canvas.height = ph;
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (!slide) {
      ctx.clearRect(0, 0, pw, ph);
      return;
    }
    renderTemplateScaled(ctx, asWindowShows(slide), pw, ph, s.imageCache);
    ctx.save();
    const d = design();
    if (pw !== d.width || ph !== d.height) ctx.scale(pw / d.width, ph / d.height);
    for (const id of s.selectedIds()) {
      const el = slide.elements.find((e) => e.id === id);
      if (el) drawSelection(ctx, el);
    }
    if (guides().length > 0) drawGuides(ctx, guides(), d.width);
    ctx.restore();
  };

  createEffect(() => {
    s.slides();
    s.currentIndex();
    s.selectedIds();
    s.version();
    guides();
    redraws();
    pixel();
    draw();
  });

  // Fonts named by the current slide's texts: ask the font loader for each, redraw when all settled.
  // Keyed by the set of families, so a drag (a new slide object per frame) asks nothing again.
  const families = createMemo(() => {
    const out = new Set<string>();
    for (const el of s.currentSlide()?.elements ?? []) {
      const f = (el.props as Record<string, unknown>).fontFamily;
      if (el.type === 'text' && typeof f === 'string' && f !== '') out.add(f);
    }
    return [...out].join('\n');
  });
  createEffect(
    on(families, (list) => {
      if (list === '' || typeof document === 'undefined' || !document.fonts) return;
      void Promise.allSettled(list.split('\n').map((f) => document.fonts.load(`16px "${f}"`))).then(redraw);
    }),
  );

  // Pictures of the current slide that are not cached yet, one after another.
  createEffect(
    on([s.slides, s.currentIndex], () => {
      const slide = s.currentSlide();
      if (!slide) return;
      const missing = imageSources(asWindowShows(slide)).filter((src) => !s.imageCache.has(src));
      if (missing.length === 0) return;
      void (async () => {
        let loaded = false;
        for (const src of missing) loaded = (await requestImage(src, s.imageCache)) || loaded;
        if (loaded) s.bumpVersion();
      })();
    }),
  );

  onMount(() => {
    const measure = () => setSpace({ width: frame.clientWidth, height: frame.clientHeight });
    measure();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(measure, RESIZE_REDRAW_MS);
    };
    // The frame changes size with the window and with the panels around it.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later);
    observer?.observe(frame);
    window.addEventListener('resize', later);
    window.addEventListener('keydown', onKey);
    onCleanup(() => {
      observer?.disconnect();
      window.removeEventListener('resize', later);
      clearTimeout(timer);
      clearTimeout(guideTimer);
      if (rafId) cancelAnimationFrame(rafId);
      window.removeEventListener('keydown', onKey);
    });
  });

  // ---- pointer ----

  let drag: Drag | null = null;
  let latest: { x: number; y: number } | null = null;
  let rafId = 0;

  const toDesign = (e: PointerEvent) =>
    clientToDesign(e.clientX, e.clientY, canvas.getBoundingClientRect(), pixel(), design());

  const onDown = (e: PointerEvent) => {
    const slide = s.currentSlide();
    if (!slide || e.button !== 0) return;
    canvas.focus();
    const p = toDesign(e);
    const hit = hitTest(p.x, p.y, slide, s.primaryId());
    const el = hit ? slide.elements.find((x) => x.id === hit.id) : undefined;
    const startOf = () => {
      const b = boxOf(el!);
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    };
    drag = null;
    if (hit?.kind === 'handle' || hit?.kind === 'rotate') {
      s.recordUndo();
      s.dragMode = hit.kind === 'handle' ? 'resize' : 'rotate';
      s.handleIndex = hit.kind === 'handle' ? hit.handle : -1;
      drag = { id: hit.id, handle: s.handleIndex, startX: p.x, startY: p.y, start: startOf() };
    } else if (hit) {
      if (e.shiftKey) s.toggle(hit.id);
      else s.select(hit.id);
      if (hit.kind === 'element') {
        s.recordUndo();
        s.dragMode = 'move';
        // A Shift-press that took the element out of the selection drags nothing.
        if (el && hasGeometry(el) && s.selectedIds().includes(hit.id)) {
          drag = { id: hit.id, handle: -1, startX: p.x, startY: p.y, start: startOf() };
        }
      }
      s.bumpVersion();
    } else {
      s.select(null);
      s.bumpVersion();
    }
  };

  const update = () => {
    rafId = 0;
    const slide = s.currentSlide();
    if (!drag || !latest || !slide) return;
    const dx = latest.x - drag.startX;
    const dy = latest.y - drag.startY;
    if (s.dragMode === 'move') {
      const x = Math.round(drag.start.x + dx);
      const y = Math.round(drag.start.y + dy);
      const snap = computeSnap(slide, [drag.id], x, y, drag.start.width, drag.start.height);
      setGuides(snap.guides);
      s.updateElement(drag.id, { x: snap.x ?? x, y: snap.y ?? y }, true);
    } else if (s.dragMode === 'resize') {
      s.updateElement(drag.id, resizeFromHandle(drag.handle, dx, dy, drag.start), true);
    } else if (s.dragMode === 'rotate') {
      s.updateElement(drag.id, { rotation: rotationFromPointer(drag.start.x, drag.start.y, latest.x, latest.y) }, true);
    }
  };

  const onMove = (e: PointerEvent) => {
    if (s.dragMode === 'none' || !drag) return;
    latest = toDesign(e);
    if (!rafId) rafId = requestAnimationFrame(update);
  };

  const onUp = () => {
    if (rafId) {
      cancelAnimationFrame(rafId);
      update();
    }
    s.dragMode = 'none';
    s.handleIndex = -1;
    drag = null;
    latest = null;
    if (guides().length > 0) setGuides([]);
  };

  // ---- keyboard ----

  let guideTimer: ReturnType<typeof setTimeout> | undefined;

  const nudge = (dx: number, dy: number) => {
    const slide = s.currentSlide();
    if (!slide) return;
    const ids = s.selectedIds();
    const movable = slide.elements.filter((e) => ids.includes(e.id) && hasGeometry(e));
    if (movable.length === 0) return;
    s.recordUndo();
    const shown: Guide[] = [];
    for (const el of movable) {
      const b = boxOf(el);
      const x = Math.round(b.x + dx);
      const y = Math.round(b.y + dy);
      const snap = computeSnap(s.currentSlide() as Slide, ids, x, y, b.width, b.height);
      shown.push(...snap.guides);
      s.updateElement(el.id, { x: snap.x ?? x, y: snap.y ?? y }, true);
    }
    setGuides(shown);
    clearTimeout(guideTimer);
    guideTimer = setTimeout(() => setGuides([]), NUDGE_GUIDE_MS);
  };

  const onKey = (e: KeyboardEvent) => {
    if (isTyping(e.target)) return;
    if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'z') {
      e.preventDefault();
      if (e.shiftKey) s.redo();
      else s.undo();
      return;
    }
    if (!isEditorKey(e.target, canvas)) return;
    const slide = s.currentSlide();
    const primary = slide?.elements.find((el) => el.id === s.primaryId());
    if ((e.key === 'Delete' || e.key === 'Backspace') && primary && primary.type !== 'background') {
      e.preventDefault();
      s.deleteElement(primary.id);
      return;
    }
    const arrows: Record<string, [number, number]> = {
      ArrowLeft: [-1, 0],
      ArrowRight: [1, 0],
      ArrowUp: [0, -1],
      ArrowDown: [0, 1],
    };
    const dir = arrows[e.key];
    if (dir && s.selectedIds().length > 0) {
      e.preventDefault();
      const step = e.shiftKey ? 10 : 1;
      nudge(dir[0] * step, dir[1] * step);
    }
  };

  return (
    <div class={`flex min-h-0 min-w-0 flex-col ${props.class ?? ''}`}>
      <div
        ref={frame}
        class="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-xl border border-edge-subtle"
        style={{
          'background-color': '#262626',
          'background-image':
            'conic-gradient(#303030 25%, #262626 0 50%, #303030 0 75%, #262626 0)',
          'background-size': '24px 24px',
        }}
      >
        <canvas
          ref={canvas}
          tabIndex={0}
          data-slide-canvas
          data-selection={s.selectedIds().join(' ')}
          aria-label="Slide canvas"
          class="cursor-default shadow-2xl shadow-black/50 outline-none"
          style={{ width: `${shown().width}px`, height: `${shown().height}px` }}
          onPointerDown={onDown}
          onPointerMove={onMove}
          onPointerUp={onUp}
          onPointerLeave={onUp}
        />
      </div>
      <div class="mt-2 text-center font-mono text-xs text-fg-faint" data-canvas-caption>
        {pixel().width} x {pixel().height}px
        <Show when={props.previewWidth && props.previewHeight}>
          {' '}
          (design: {design().width}x{design().height})
        </Show>
      </div>
    </div>
  );
}
