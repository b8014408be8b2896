// The selected element's props: alignment of the selection, then the fields of the one
// selected element's type. Every field writes through the store at once, one undo step per
// input event.
import { createMemo, createSignal, For, Match, onMount, Show, Switch, type JSX } from 'solid-js';
import toast from 'solid-toast';
import { canvasFamilyList, measureTextHeight } from '../canvasEngine';
import { compressImage, type FillSegment, type FillStack, type SlideElement, type StyledRun } from '../model';
import { errorText } from '../../shell';
import { AlignIcon } from './editorIcons';
import {
  addSegment,
  backgroundColorOf,
  centreFromEdge,
  edgeFromCentre,
  extractPalette,
  firstFamily,
  fontOptions,
  newFillStack,
  percentValue,
  removeSegment,
  setSegmentPercent,
  toggleSegmentType,
  wholeNumber,
  type AlignKind,
} from './panelLogic';
import { ResponsiveImageDialog } from './ResponsiveImageDialog';
import { RichTextInput } from './RichTextInput';
import type { SlideEditorStore } from './store';
import { registerSystemFonts, systemFonts } from './systemFonts';

type P = Record<string, unknown>;
const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const str = (v: unknown, d: string) => (typeof v === 'string' && v !== '' ? v : d);

/** A colour the native picker accepts (#rrggbb); anything else shows as the fallback. */
function pickerValue(c: unknown, fallback: string): string {
  if (typeof c !== 'string') return fallback;
  if (/^#[0-9a-f]{6}$/i.test(c)) return c;
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(c);
  return short ? `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}` : fallback;
}

/**
 * Props to lay over a text: the changes, plus its height re-measured when the words, the
 * size or the family changed, so hit testing and snapping match what is drawn.
 */
export function withTextHeight(p: P, changes: P): P {
  if (!('content' in changes || 'fontSize' in changes || 'fontFamily' in changes)) return changes;
  const n = { ...p, ...changes };
  const height = measureTextHeight(
    str(n.content, ''),
    num(n.fontSize, 48),
    str(n.fontFamily, 'Inter, system-ui, sans-serif'),
    str(n.fontWeight, 'bold'),
    str(n.fontStyle, 'normal'),
    num(n.width, 400),
    num(n.lineHeight, 1.2),
  );
  return { ...changes, height };
}

const ALIGN: Array<[AlignKind, string]> = [
  ['left', 'Align left'],
  ['center-h', 'Align center horizontal'],
  ['right', 'Align right'],
  ['top', 'Align top'],
  ['center-v', 'Align center vertical'],
  ['bottom', 'Align bottom'],
];

const inputClass =
  'w-full rounded-md border border-edge-input bg-surface-input px-2 py-1 text-xs text-fg outline-none focus:border-accent focus:ring-2 focus:ring-accent/20';

function Label(props: { children: JSX.Element; action?: JSX.Element }) {
  return (
    <div class="mb-1 flex items-center justify-between text-[11px] font-medium tracking-wide text-fg-faint uppercase">
      <span>{props.children}</span>
      {props.action}
    </div>
  );
}

function Field(props: { label: string; action?: JSX.Element; children: JSX.Element }) {
  return (
    <div>
      <Label action={props.action}>{props.label}</Label>
      {props.children}
    </div>
  );
}

function NumberInput(props: { label: string; value: number; onInput: (v: number) => void; field?: string }) {
  return (
    <label class="flex min-w-0 flex-1 flex-col">
      <span class="mb-1 text-[11px] font-medium tracking-wide text-fg-faint uppercase">{props.label}</span>
      <input
        type="number"
        class={inputClass}
        data-field={props.field}
        value={props.value}
        onInput={(e) => props.onInput(wholeNumber(e.currentTarget.value))}
      />
    </label>
  );
}

function Range(props: { label: string; value: number; min: number; max: number; step?: number; suffix?: string; onInput: (v: number) => void; trailing?: JSX.Element }) {
  return (
    <div>
      <Label>
        {props.label}
      </Label>
      <div class="flex items-center gap-2">
        <input
          type="range"
          min={props.min}
          max={props.max}
          step={props.step ?? 1}
          value={props.value}
          aria-label={props.label}
          class="h-1.5 min-w-0 flex-1 cursor-pointer accent-emerald-500"
          onInput={(e) => props.onInput(parseInt(e.currentTarget.value, 10))}
        />
        <span class="w-10 text-right font-mono text-xs text-fg-muted">
          {props.value}
          {props.suffix ?? ''}
        </span>
        {props.trailing}
      </div>
    </div>
  );
}

function ColorPicker(props: { value: unknown; fallback: string; title?: string; onInput: (c: string) => void }) {
  return (
    <input
      type="color"
      title={props.title}
      value={pickerValue(props.value, props.fallback)}
      class="h-7 w-9 shrink-0 cursor-pointer rounded-md border border-edge-input bg-surface-input p-0.5"
      onInput={(e) => props.onInput(e.currentTarget.value)}
    />
  );
}

function Switcher(props: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <div class="flex items-center justify-between">
      <span class="text-[11px] font-medium tracking-wide text-fg-faint uppercase">{props.label}</span>
      <button
        type="button"
        role="switch"
        aria-checked={props.checked}
        aria-label={props.label}
        class={`relative h-5 w-9 rounded-full transition-colors ${props.checked ? 'bg-emerald-500' : 'bg-surface-active'}`}
        onClick={() => props.onChange(!props.checked)}
      >
        <span class={`absolute top-0.5 left-0.5 h-4 w-4 rounded-full bg-white shadow transition-transform ${props.checked ? 'translate-x-4' : ''}`} />
      </button>
    </div>
  );
}

function Divider() {
  return <div class="border-t border-edge-subtle" />;
}

export function PropertiesPanel(props: { store: SlideEditorStore }) {
  // The store is one object for the page's life; its state is read through its accessors.
  // eslint-disable-next-line solid/reactivity
  const s = props.store;
  onMount(() => void registerSystemFonts());

  const selected = createMemo(() => {
    const slide = s.currentSlide();
    return s.selectedIds()
      .map((id) => slide?.elements.find((e) => e.id === id))
      .filter((e): e is SlideElement => !!e);
  });
  const single = () => (selected().length === 1 ? selected()[0] : undefined);
  const showAlign = () => selected().length > 1 || (single() !== undefined && single()!.type !== 'background');

  return (
    <aside class="flex min-h-0 flex-col overflow-y-auto rounded-xl border border-edge-subtle bg-surface-card" data-properties-panel>
      <Show when={showAlign()}>
        <div class="border-b border-edge-subtle px-3 py-2.5">
          <Label>{selected().length > 1 ? `Align ${selected().length} Elements` : 'Align'}</Label>
          <div class="flex flex-wrap gap-1">
            <For each={[...ALIGN, ...(selected().length >= 3 ? ([['distribute-h', 'Distribute horizontal'], ['distribute-v', 'Distribute vertical']] as Array<[AlignKind, string]>) : [])]}>
              {([kind, title]) => (
                <button
                  type="button"
                  title={title}
                  aria-label={title}
                  class="flex h-7 w-7 items-center justify-center rounded-md text-fg-hint hover:bg-surface-hover hover:text-fg"
                  onClick={() => s.align(kind)}
                >
                  <AlignIcon kind={kind} />
                </button>
              )}
            </For>
          </div>
        </div>
      </Show>
      <Switch>
        <Match when={selected().length === 0}>
          <div class="flex flex-1 items-center justify-center p-6 text-center text-sm text-fg-faint">Select an element to edit</div>
        </Match>
        <Match when={single()}>
          {(el) => (
            <div class="flex flex-col gap-4 p-3">
              <div class="text-sm font-semibold text-fg capitalize" data-properties-heading>
                {el().type} Properties
              </div>
              <Switch>
                <Match when={el().type === 'background'}>
                  <BackgroundFields store={s} el={el()} />
                </Match>
                <Match when={el().type === 'text'}>
                  <TextFields store={s} el={el()} />
                </Match>
                <Match when={el().type === 'image'}>
                  <ImageFields store={s} el={el()} />
                </Match>
              </Switch>
            </div>
          )}
        </Match>
      </Switch>
    </aside>
  );
}

function BackgroundFields(props: { store: SlideEditorStore; el: SlideElement }) {
  const p = () => props.el.props as P;
  const set = (changes: P) => props.store.updateElement(props.el.id, changes);
  const stack = (): FillStack | null => {
    const fs = p().fillStack as FillStack | null | undefined;
    return fs && Array.isArray(fs.segments) ? { ...fs, direction: fs.direction ?? 'vertical' } : null;
  };
  const setStack = (next: FillStack | null) => set({ fillStack: next });
  const setSegment = (i: number, seg: FillSegment) => {
    const st = stack()!;
    setStack({ ...st, segments: st.segments.map((x, k) => (k === i ? seg : x)) });
  };
  const small = 'rounded-md border border-edge px-2 py-0.5 text-xs text-fg-muted hover:bg-surface-hover hover:text-fg';

  return (
    <>
      <Show
        when={stack()}
        fallback={
          <Field label="Fill">
            <div class="flex gap-2">
              <ColorPicker value={p().fill} fallback="#000000" onInput={(c) => set({ fill: c })} />
              <input class={inputClass} value={str(p().fill, '')} onInput={(e) => set({ fill: e.currentTarget.value })} />
            </div>
            <button type="button" class={`${small} mt-2 w-full py-1`} onClick={() => setStack(newFillStack(str(p().fill, '')))}>
              + Add color stack
            </button>
          </Field>
        }
      >
        {(st) => (
          <div>
            <Label
              action={
                <span class="flex gap-1 normal-case">
                  <button type="button" title="Vertical" class={`${small} ${st().direction === 'vertical' ? 'bg-accent-bg text-accent' : ''}`} onClick={() => setStack({ ...st(), direction: 'vertical' })}>
                    ↕
                  </button>
                  <button type="button" title="Horizontal" class={`${small} ${st().direction === 'horizontal' ? 'bg-accent-bg text-accent' : ''}`} onClick={() => setStack({ ...st(), direction: 'horizontal' })}>
                    ↔
                  </button>
                  <button type="button" class={small} onClick={() => setStack(null)}>
                    Clear
                  </button>
                </span>
              }
            >
              Fill
            </Label>
            <div class="flex flex-col gap-1.5">
              <For each={st().segments}>
                {(seg, i) => (
                  <div class="flex items-center gap-1.5 rounded-lg bg-surface p-1.5" data-segment={i()}>
                    <Show
                      when={seg.type !== 'solid'}
                      fallback={<ColorPicker value={seg.color} fallback="#000000" onInput={(c) => setSegment(i(), { ...seg, color: c })} />}
                    >
                      <For each={seg.stops ?? []}>
                        {(stop, k) => (
                          <ColorPicker
                            value={stop.color}
                            fallback="#000000"
                            onInput={(c) =>
                              setSegment(i(), { ...seg, stops: (seg.stops ?? []).map((x, j) => (j === k() ? { ...x, color: c } : x)) })
                            }
                          />
                        )}
                      </For>
                      <input
                        type="number"
                        class={`${inputClass} w-12`}
                        value={num(seg.angle, 0)}
                        onInput={(e) => setSegment(i(), { ...seg, angle: wholeNumber(e.currentTarget.value) })}
                      />
                      <span class="text-xs text-fg-faint">°</span>
                    </Show>
                    <input
                      type="number"
                      class={`${inputClass} ml-auto w-12`}
                      data-percent={i()}
                      value={seg.percent}
                      onInput={(e) => setStack(setSegmentPercent(st(), i(), percentValue(e.currentTarget.value)))}
                    />
                    <span class="text-xs text-fg-faint">%</span>
                    <button
                      type="button"
                      title={seg.type === 'solid' ? 'Gradient' : 'Solid'}
                      class={small}
                      onClick={() => setSegment(i(), toggleSegmentType(seg))}
                    >
                      {seg.type === 'solid' ? 'G' : 'S'}
                    </button>
                    <button type="button" title="Remove" aria-label="Remove" class={`${small} hover:text-danger`} onClick={() => setStack(removeSegment(st(), i()))}>
                      ×
                    </button>
                  </div>
                )}
              </For>
              <button type="button" class={`${small} py-1`} onClick={() => setStack(addSegment(st()))}>
                + Add
              </button>
            </div>
          </div>
        )}
      </Show>
      <Range label="Opacity" min={0} max={100} suffix="%" value={Math.round(num(p().opacity, 1) * 100)} onInput={(v) => set({ opacity: v / 100 })} />
    </>
  );
}

function PositionFields(props: { p: P; set: (c: P) => void }) {
  const w = () => num(props.p.width, 0);
  const h = () => num(props.p.height, 0);
  return (
    <div class="flex gap-2">
      <NumberInput label="X" field="x" value={edgeFromCentre(num(props.p.x, 0), w())} onInput={(v) => props.set({ x: centreFromEdge(v, w()) })} />
      <NumberInput label="Y" field="y" value={edgeFromCentre(num(props.p.y, 0), h())} onInput={(v) => props.set({ y: centreFromEdge(v, h()) })} />
    </div>
  );
}

function ShadowFields(props: { p: P; set: (c: P) => void; color: string; blur: number; offsetY: number }) {
  return (
    <div class="flex flex-col gap-2">
      <Switcher label="Shadow" checked={props.p.shadow === true} onChange={(v) => props.set({ shadow: v })} />
      <Show when={props.p.shadow === true}>
        <div class="flex items-end gap-2">
          <ColorPicker value={props.p.shadowColor} fallback="#000000" title={str(props.p.shadowColor, props.color)} onInput={(c) => props.set({ shadowColor: c })} />
          <NumberInput label="Blur" value={num(props.p.shadowBlur, props.blur)} onInput={(v) => props.set({ shadowBlur: v })} />
          <NumberInput label="X" value={num(props.p.shadowOffsetX, 0)} onInput={(v) => props.set({ shadowOffsetX: v })} />
          <NumberInput label="Y" value={num(props.p.shadowOffsetY, props.offsetY)} onInput={(v) => props.set({ shadowOffsetY: v })} />
        </div>
      </Show>
    </div>
  );
}

function TextFields(props: { store: SlideEditorStore; el: SlideElement }) {
  const p = () => props.el.props as P;
  const set = (changes: P, caret?: number) => props.store.updateElement(props.el.id, withTextHeight(p(), changes), false, caret);
  const align = () => str(p().textAlign, 'center');
  const options = createMemo(() => fontOptions(systemFonts(), str(p().fontFamily, '')));
  const palette = createMemo(() => extractPalette(props.store.slides()));
  const alignButton = (value: string, label: string) => (
    <button
      type="button"
      title={`Align ${value}`}
      class={`flex-1 rounded-md py-1 text-xs ${align() === value ? 'bg-accent-bg font-medium text-accent' : 'text-fg-muted hover:bg-surface-hover'}`}
      onClick={() => set({ textAlign: value })}
    >
      {label}
    </button>
  );
  return (
    <>
      <div class="flex gap-1 rounded-lg bg-surface p-0.5">
        {alignButton('left', 'Left')}
        {alignButton('center', 'Center')}
        {alignButton('right', 'Right')}
      </div>
      <Field label="Content">
        <RichTextInput
          content={str(p().content, '')}
          runs={p().styledRuns as StyledRun[] | undefined}
          color={str(p().color, '#ffffff')}
          fontWeight={str(p().fontWeight, 'bold')}
          fontStyle={str(p().fontStyle, 'normal')}
          underline={p().textDecoration === 'underline'}
          fontFamily={str(p().fontFamily, 'Inter, system-ui, sans-serif')}
          textAlign={str(p().textAlign, 'left')}
          boxColor={backgroundColorOf(props.store.currentSlide())}
          palette={palette()}
          onContentChange={(content, caret) => set({ content }, caret)}
          onStyleChange={(changes) => set(changes)}
        />
      </Field>
      <Range label="Font Size" min={12} max={200} value={num(p().fontSize, 48)} onInput={(v) => set({ fontSize: v })} />
      <Field label="Font">
        <select
          class={inputClass}
          data-field="font"
          value={firstFamily(str(p().fontFamily, ''))}
          style={{ 'font-family': canvasFamilyList(str(p().fontFamily, 'inherit')) }}
          onChange={(e) => set({ fontFamily: e.currentTarget.value })}
        >
          <For each={options()}>
            {(o) => (
              <option value={o.value} style={{ 'font-family': o.face }}>
                {o.value}
              </option>
            )}
          </For>
        </select>
      </Field>
      <PositionFields p={p()} set={set} />
      <Range label="Opacity" min={0} max={100} suffix="%" value={Math.round(num(p().opacity, 1) * 100)} onInput={(v) => set({ opacity: v / 100 })} />
      <Range label="Rotation" min={-180} max={180} suffix="°" value={num(p().rotation, 0)} onInput={(v) => set({ rotation: v })} />
      <Divider />
      <ShadowFields p={p()} set={set} color="rgba(0,0,0,0.5)" blur={10} offsetY={4} />
    </>
  );
}

const FIT_OPTIONS: Array<[string, string]> = [
  ['cover', 'Cover (fill, crop)'],
  ['contain', 'Contain (fit inside)'],
  ['fill', 'Fill (stretch)'],
];
const POSITION_OPTIONS: Array<[string, string]> = [
  ['center', 'Center'],
  ['top', 'Top'],
  ['bottom', 'Bottom'],
  ['left', 'Left'],
  ['right', 'Right'],
  ['top-left', 'Top Left'],
  ['top-right', 'Top Right'],
  ['bottom-left', 'Bottom Left'],
  ['bottom-right', 'Bottom Right'],
];

/** A file picker for images, cleared on every click so the same file can be picked again. */
export function ImagePicker(props: { label: string; onPicked: (dataUrl: string) => void; class?: string }) {
  let input!: HTMLInputElement;
  const [busy, setBusy] = createSignal(false);
  return (
    <label
      class={`flex cursor-pointer items-center justify-center rounded-md border border-dashed border-edge-input px-2 py-1.5 text-xs text-fg-muted hover:border-accent hover:text-fg ${props.class ?? ''}`}
    >
      {busy() ? '…' : props.label}
      <input
        ref={input}
        type="file"
        accept="image/*"
        class="hidden"
        onClick={() => (input.value = '')}
        onChange={async (e) => {
          const file = e.currentTarget.files?.[0];
          if (!file) return;
          setBusy(true);
          try {
            props.onPicked(await compressImage(file));
          } catch (err) {
            toast.error(`Image failed: ${errorText(err)}`);
          } finally {
            setBusy(false);
          }
        }}
      />
    </label>
  );
}

function ImageFields(props: { store: SlideEditorStore; el: SlideElement }) {
  const p = () => props.el.props as P;
  const set = (changes: P) => props.store.updateElement(props.el.id, changes);
  const [advanced, setAdvanced] = createSignal(false);
  const hasSrc = () => str(p().src, '') !== '';
  return (
    <>
      <Field
        label="Image"
        action={
          <button type="button" class="text-[11px] font-medium text-accent normal-case hover:underline" onClick={() => setAdvanced(true)}>
            Advanced
          </button>
        }
      >
        <ImagePicker label={hasSrc() ? 'Change image...' : 'Upload image...'} onPicked={(src) => set({ src })} />
      </Field>
      <PositionFields p={p()} set={set} />
      <div class="flex gap-2">
        <NumberInput label="Width" field="width" value={num(p().width, 0)} onInput={(v) => set({ width: v })} />
        <NumberInput label="Height" field="height" value={num(p().height, 0)} onInput={(v) => set({ height: v })} />
      </div>
      <div class="flex gap-2">
        <Field label="Fit">
          <select class={inputClass} value={str(p().objectFit, 'cover')} onChange={(e) => set({ objectFit: e.currentTarget.value })}>
            <For each={FIT_OPTIONS}>{([v, l]) => <option value={v}>{l}</option>}</For>
          </select>
        </Field>
        <Field label="Position">
          <select class={inputClass} value={str(p().objectPosition, 'center')} onChange={(e) => set({ objectPosition: e.currentTarget.value })}>
            <For each={POSITION_OPTIONS}>{([v, l]) => <option value={v}>{l}</option>}</For>
          </select>
        </Field>
      </div>
      <Range label="Border Radius" min={0} max={100} value={num(p().borderRadius, 0)} onInput={(v) => set({ borderRadius: v })} />
      <Range
        label="Border"
        min={0}
        max={40}
        step={2}
        value={num(p().borderWidth, 0)}
        onInput={(v) => set({ borderWidth: v })}
        trailing={<ColorPicker value={p().borderColor} fallback="#000000" onInput={(c) => set({ borderColor: c })} />}
      />
      <Range label="Opacity" min={0} max={100} suffix="%" value={Math.round(num(p().opacity, 1) * 100)} onInput={(v) => set({ opacity: v / 100 })} />
      <Range label="Rotation" min={-180} max={180} suffix="°" value={num(p().rotation, 0)} onInput={(v) => set({ rotation: v })} />
      <Range label="Perspective ↕" min={-45} max={45} suffix="°" value={num(p().rotateX, 0)} onInput={(v) => set({ rotateX: v })} />
      <Range label="Perspective ↔" min={-45} max={45} suffix="°" value={num(p().rotateY, 0)} onInput={(v) => set({ rotateY: v })} />
      <Divider />
      <ShadowFields p={p()} set={set} color="rgba(0,0,0,0.3)" blur={20} offsetY={10} />
      <Show when={advanced() && props.store.currentSlide()}>
        {(slide) => (
          <ResponsiveImageDialog
            elementId={props.el.id}
            responsiveSrc={p().responsiveSrc as Record<string, string> | undefined}
            src={str(p().src, '')}
            slide={slide()}
            onUpdateDefault={(src) => set({ src })}
            onSave={(map) => set({ responsiveSrc: map })}
            onClose={() => setAdvanced(false)}
          />
        )}
      </Show>
    </>
  );
}
