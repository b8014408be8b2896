// An editable box for a text element's words and styled runs. Its content is built from
// spans with DOM calls (the words are slide content from files and the AI: never parsed as
// markup). Typing reports plain text; the toolbar styles the selected range as a run, or the
// whole element when nothing is selected.
import { createEffect, For, on, onMount, Show } from 'solid-js';
import { buildSegments, canvasFamilyList } from '../canvasEngine';
import type { StyledRun } from '../model';
import { applyRunChange, currentStyleValue, toggledWeight, wholeElementChange, type RunStyle } from './richText';

export interface RichTextInputProps {
  content: string;
  runs?: StyledRun[];
  color?: string;
  fontWeight?: string;
  fontStyle?: string;
  underline?: boolean;
  fontFamily?: string;
  textAlign?: string;
  boxColor?: string;
  palette?: string[];
  /** The new words, and the caret's offset in them after the edit. */
  onContentChange: (content: string, caret: number) => void;
  onStyleChange: (changes: Record<string, unknown>) => void;
}

/** The box's text nodes in document order. */
function textNodes(root: Node): Text[] {
  const out: Text[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n as Text);
  return out;
}

/** Characters before (node, offset), counted over the box's text pieces. */
function offsetOf(root: Node, node: Node, offset: number): number {
  if (node.nodeType !== Node.TEXT_NODE) {
    // An element boundary: count the text of the children before the offset.
    const range = document.createRange();
    range.setStart(root, 0);
    range.setEnd(node, offset);
    return range.toString().length;
  }
  let count = 0;
  for (const t of textNodes(root)) {
    if (t === node) return count + offset;
    count += t.data.length;
  }
  return count;
}

function pointAt(root: Node, offset: number): [Node, number] {
  let left = offset;
  const nodes = textNodes(root);
  for (const t of nodes) {
    if (left <= t.data.length) return [t, left];
    left -= t.data.length;
  }
  const last = nodes[nodes.length - 1];
  return last ? [last, last.data.length] : [root, 0];
}

export function RichTextInput(props: RichTextInputProps) {
  let box!: HTMLDivElement;
  let pendingSelection: [number, number] | null = null;

  const look = () => ({
    fill: props.color ?? '#ffffff',
    fontWeight: props.fontWeight ?? 'bold',
    fontStyle: props.fontStyle ?? 'normal',
    underline: props.underline ?? false,
  });

  const rebuild = () => {
    const l = look();
    const pieces = buildSegments(props.content ?? '', props.runs, l.fill, l.fontWeight, l.fontStyle, l.underline);
    const spans = pieces
      .filter((p) => p.text !== '')
      .map((p) => {
        const span = document.createElement('span');
        span.textContent = p.text;
        span.style.color = p.fill;
        span.style.fontWeight = p.weight;
        span.style.fontStyle = p.style;
        if (p.underline) span.style.textDecoration = 'underline';
        return span;
      });
    box.replaceChildren(...spans);
    if (pendingSelection) {
      const [s, e] = pendingSelection;
      pendingSelection = null;
      if (document.activeElement === box) select(s, e);
    }
  };

  onMount(rebuild);
  createEffect(
    on(
      () => [props.content, props.runs, props.color, props.fontWeight, props.fontStyle, props.underline],
      () => {
        // While the user types, the box already shows the words; a style change rebuilds it.
        if (document.activeElement !== box || pendingSelection) rebuild();
      },
      { defer: true },
    ),
  );

  const selection = (): [number, number] => {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return [0, 0];
    const r = sel.getRangeAt(0);
    if (!box.contains(r.startContainer) || !box.contains(r.endContainer)) return [0, 0];
    const a = offsetOf(box, r.startContainer, r.startOffset);
    const b = offsetOf(box, r.endContainer, r.endOffset);
    return a <= b ? [a, b] : [b, a];
  };

  function select(s: number, e: number) {
    const sel = window.getSelection();
    if (!sel) return;
    const range = document.createRange();
    const [sn, so] = pointAt(box, s);
    const [en, eo] = pointAt(box, e);
    range.setStart(sn, so);
    range.setEnd(en, eo);
    sel.removeAllRanges();
    sel.addRange(range);
  }

  const plainText = () => textNodes(box).map((t) => t.data).join('');

  /** Toolbar changes: a run over the selection, or the whole element without one. */
  const apply = (change: RunStyle) => {
    const [s, e] = selection();
    if (e > s) {
      pendingSelection = [s, e];
      props.onStyleChange({ styledRuns: applyRunChange(props.runs, s, e, change) });
      // The parent may answer later than this tick; restore the selection then too.
      // eslint-disable-next-line solid/reactivity -- runs once, outside any tracking
      queueMicrotask(() => {
        if (pendingSelection) rebuild();
      });
    } else {
      props.onStyleChange(wholeElementChange(change));
      rebuild();
    }
  };

  /** Colours: a run over the selection, or only the element's colour (its runs stay). */
  const applyColor = (color: string) => {
    const [s, e] = selection();
    if (e > s) apply({ fill: color });
    else props.onStyleChange({ color });
  };

  const current = <K extends 'fontWeight' | 'fontStyle' | 'underline'>(key: K) => {
    const [s, e] = selection();
    return currentStyleValue(key, props.runs, s, e, look());
  };

  const keep = (e: MouseEvent) => e.preventDefault();

  const onPaste = (e: ClipboardEvent) => {
    // Only the words come in; any markup on the clipboard is dropped.
    e.preventDefault();
    const text = (e.clipboardData?.getData('text/plain') ?? '').replace(/\s*[\r\n]+\s*/g, ' ');
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return;
    const range = sel.getRangeAt(0);
    range.deleteContents();
    const node = document.createTextNode(text);
    range.insertNode(node);
    range.setStartAfter(node);
    range.collapse(true);
    sel.removeAllRanges();
    sel.addRange(range);
    props.onContentChange(plainText(), selection()[1]);
  };

  const toolButton = 'flex h-7 min-w-7 items-center justify-center rounded-md px-1.5 text-xs text-fg-muted hover:bg-surface-hover hover:text-fg';

  return (
    <div class="overflow-hidden rounded-lg border border-edge-input focus-within:border-accent focus-within:ring-2 focus-within:ring-accent/20">
      <div class="flex flex-wrap items-center gap-0.5 border-b border-edge-subtle bg-surface-card px-1.5 py-1">
        <button type="button" title="Bold" data-rt="bold" class={`${toolButton} font-bold`} onMouseDown={keep}
          onClick={() => apply({ fontWeight: toggledWeight(current('fontWeight')) })}>
          B
        </button>
        <button type="button" title="Italic" data-rt="italic" class={`${toolButton} italic`} onMouseDown={keep}
          onClick={() => apply({ fontStyle: current('fontStyle') === 'italic' ? 'normal' : 'italic' })}>
          I
        </button>
        <button type="button" title="Underline" data-rt="underline" class={`${toolButton} underline`} onMouseDown={keep}
          onClick={() => apply({ underline: !current('underline') })}>
          U
        </button>
        <label
          title="Text color (select text first for partial color)"
          class="relative ml-1 h-6 w-6 cursor-pointer overflow-hidden rounded-md border border-edge-input"
          style={{ background: props.color ?? '#ffffff' }}
          onMouseDown={keep}
        >
          <input
            type="color"
            class="absolute inset-0 cursor-pointer opacity-0"
            value={/^#[0-9a-f]{6}$/i.test(props.color ?? '') ? props.color : '#ffffff'}
            onInput={(e) => applyColor(e.currentTarget.value)}
          />
        </label>
        <Show when={(props.palette ?? []).length > 0}>
          <span class="mx-1 h-4 w-px bg-edge" />
          <For each={props.palette}>
            {(c) => (
              <button
                type="button"
                title={c}
                class="h-5 w-5 rounded-full border border-edge-input transition-transform hover:scale-110"
                style={{ background: c }}
                onMouseDown={keep}
                onClick={() => {
                  applyColor(c);
                  box.blur();
                }}
              />
            )}
          </For>
        </Show>
      </div>
      <div
        ref={box}
        contentEditable
        role="textbox"
        aria-multiline="true"
        data-rich-text
        spellcheck={false}
        class="max-h-[7em] min-h-[3.5em] overflow-y-auto px-3 py-2 text-sm leading-[1.4] whitespace-pre-wrap outline-none"
        style={{
          'font-family': canvasFamilyList(props.fontFamily ?? 'Inter, system-ui, sans-serif'),
          'text-align': (props.textAlign ?? 'left') as 'left' | 'center' | 'right',
          color: props.color ?? '#ffffff',
          background: props.boxColor ?? 'var(--c-surface-input)',
        }}
        onInput={() => props.onContentChange(plainText(), selection()[1])}
        onKeyDown={(e) => {
          // The words have no line breaks.
          if (e.key === 'Enter') e.preventDefault();
        }}
        onPaste={onPaste}
        onDrop={(e) => e.preventDefault()}
      />
    </div>
  );
}
