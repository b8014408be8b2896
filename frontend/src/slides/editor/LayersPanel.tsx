// The current slide's elements, topmost first: select, re-layer, delete, and add texts and images.
import { For, Show } from 'solid-js';
import type { SlideElement } from '../model';
import type { SlideEditorStore } from './store';
import { ArrowDownSmall, ArrowUpSmall, LayerIcon, TrashSmall } from './editorIcons';

export function layerLabel(el: SlideElement): string {
  const p = el.props as Record<string, unknown>;
  switch (el.type) {
    case 'background':
      return 'Background';
    case 'text': {
      const content = typeof p.content === 'string' ? p.content : '';
      return content === '' ? 'Text' : content.slice(0, 18);
    }
    case 'image':
      return typeof p.src === 'string' && p.src !== '' ? 'Image' : 'Image (empty)';
    default:
      return 'Shape';
  }
}

const TYPE_COLOR: Record<string, string> = {
  background: 'text-violet bg-violet-bg',
  text: 'text-info bg-info-bg',
  image: 'text-warn bg-warn-bg',
  shape: 'text-green bg-green-bg',
};

export function LayersPanel(props: { store: SlideEditorStore }) {
  // The store is one object for the page's life; its state is read through its accessors.
  // eslint-disable-next-line solid/reactivity
  const s = props.store;
  const rows = () => [...(s.currentSlide()?.elements ?? [])].reverse();
  const addButton = 'inline-flex items-center gap-1 rounded-md border border-edge px-2 py-1 text-xs text-fg-muted hover:bg-surface-hover hover:text-fg';
  return (
    <aside class="flex min-h-0 flex-col rounded-xl border border-edge-subtle bg-surface-card" data-layers-panel>
      <div class="flex items-center justify-between gap-2 border-b border-edge-subtle px-3 py-2.5">
        <div class="flex items-baseline gap-1.5">
          <span class="text-sm font-semibold text-fg">Layers</span>
          <span class="text-xs text-fg-faint">{rows().length}</span>
        </div>
        <div class="flex gap-1">
          <button type="button" class={addButton} data-add-element="text" onClick={() => s.addElement('text')}>
            <span aria-hidden="true">+</span> Text
          </button>
          <button type="button" class={addButton} data-add-element="image" onClick={() => s.addElement('image')}>
            <span aria-hidden="true">+</span> Image
          </button>
        </div>
      </div>
      <div class="min-h-0 flex-1 overflow-y-auto p-1.5">
        <For each={rows()}>
          {(el) => {
            const selected = () => s.selectedIds().includes(el.id);
            return (
              <div
                role="button"
                tabIndex={0}
                data-layer={el.id}
                aria-selected={selected()}
                class={`group flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 text-sm transition-colors ${
                  selected() ? 'bg-accent-bg text-fg ring-1 ring-accent/40' : 'text-fg-muted hover:bg-surface-hover'
                }`}
                onClick={(e) => (e.shiftKey ? s.toggle(el.id) : s.select(el.id))}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') s.select(el.id);
                }}
              >
                <span class={`flex h-6 w-6 shrink-0 items-center justify-center rounded-md ${TYPE_COLOR[el.type] ?? TYPE_COLOR.shape}`}>
                  <LayerIcon type={el.type} />
                </span>
                <span class="min-w-0 flex-1 truncate">{layerLabel(el)}</span>
                <Show when={el.type !== 'background'}>
                  <span class="hidden shrink-0 items-center gap-0.5 group-hover:flex">
                    <LayerAction title="Move up" onClick={() => s.moveLayer(el.id, 'up')}>
                      <ArrowUpSmall />
                    </LayerAction>
                    <LayerAction title="Move down" onClick={() => s.moveLayer(el.id, 'down')}>
                      <ArrowDownSmall />
                    </LayerAction>
                    <LayerAction title="Delete" danger onClick={() => s.deleteElement(el.id)}>
                      <TrashSmall />
                    </LayerAction>
                  </span>
                </Show>
              </div>
            );
          }}
        </For>
      </div>
    </aside>
  );
}

function LayerAction(props: { title: string; danger?: boolean; onClick: () => void; children: import('solid-js').JSX.Element }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      class={`flex h-6 w-6 items-center justify-center rounded text-fg-hint ${
        props.danger ? 'hover:bg-danger-bg hover:text-danger' : 'hover:bg-surface-active hover:text-fg'
      }`}
      onClick={(e) => {
        e.stopPropagation();
        props.onClick();
      }}
    >
      {props.children}
    </button>
  );
}
