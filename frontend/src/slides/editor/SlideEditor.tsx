// The slide editor as the builder page lays it out: the slide strip on top, then the layers,
// the canvas and the properties side by side.
import { LayersPanel } from './LayersPanel';
import { PropertiesPanel } from './PropertiesPanel';
import { SlideEditorCanvas } from './SlideEditorCanvas';
import { SlideStrip } from './SlideStrip';
import type { SlideEditorStore } from './store';

export function SlideEditor(props: {
  store: SlideEditorStore;
  previewWidth?: number;
  previewHeight?: number;
  onEditSlide?: () => void;
}) {
  return (
    <div class="flex h-full min-h-0 flex-col gap-3" data-slide-editor>
      <SlideStrip store={props.store} onEditSlide={props.onEditSlide} />
      <div class="grid min-h-0 flex-1 grid-cols-[240px_minmax(0,1fr)_280px] gap-3">
        <LayersPanel store={props.store} />
        <SlideEditorCanvas store={props.store} previewWidth={props.previewWidth} previewHeight={props.previewHeight} />
        <PropertiesPanel store={props.store} />
      </div>
    </div>
  );
}
