import { describe, expect, it } from 'vitest';
import { createBackground, createText, type Slide, type StyledRun } from '../model';
import { createSlideEditorStore } from './store';

function doc(): Slide[] {
  return [
    { name: 'A', width: 1290, height: 2796, elements: [createBackground(), createText({ x: 100, y: 100 })] },
    { name: 'B', width: 1290, height: 2796, elements: [createBackground({ fill: '#123456' })] },
  ];
}

const textOf = (s: ReturnType<typeof createSlideEditorStore>) => s.currentSlide()!.elements[1];

describe('undo history', () => {
  it('keeps at most 50 steps, the oldest dropped first', () => {
    const s = createSlideEditorStore(doc());
    const id = textOf(s).id;
    for (let i = 1; i <= 51; i++) s.updateElement(id, { x: i });
    let undone = 0;
    while (s.canUndo()) {
      s.undo();
      undone++;
    }
    expect(undone).toBe(50);
    // The first step (x 100 → 1) was dropped: the oldest state left is x = 1.
    expect(textOf(s).props.x).toBe(1);
  });

  it('undoes and redoes, and a new step after an undo empties the redo stack', () => {
    const s = createSlideEditorStore(doc());
    const id = textOf(s).id;
    s.updateElement(id, { x: 200 });
    s.updateElement(id, { x: 300 });
    s.undo();
    expect(textOf(s).props.x).toBe(200);
    s.redo();
    expect(textOf(s).props.x).toBe(300);
    s.undo();
    expect(s.canRedo()).toBe(true);
    s.updateElement(id, { y: 5 });
    expect(s.canRedo()).toBe(false);
  });

  it('returns to the slide of the undone step and makes it current', () => {
    const s = createSlideEditorStore(doc());
    s.updateElement(textOf(s).id, { x: 999 });
    s.setCurrentIndex(1);
    s.undo();
    expect(s.currentIndex()).toBe(0);
    expect(textOf(s).props.x).toBe(100);
  });

  it('records no step for skipped updates and slide operations', () => {
    const s = createSlideEditorStore(doc());
    s.updateElement(textOf(s).id, { x: 5 }, true);
    s.addSlide();
    s.duplicateSlide();
    s.moveSlide(0, 1);
    s.deleteSlide(0);
    expect(s.canUndo()).toBe(false);
  });

  it('starts a fresh history when a document is loaded', () => {
    const s = createSlideEditorStore(doc());
    s.updateElement(textOf(s).id, { x: 5 });
    s.load(doc());
    expect(s.canUndo()).toBe(false);
  });
});

describe('slide operations', () => {
  it('adds a slide with a copy of the background and a "New Slide" text', () => {
    const s = createSlideEditorStore(doc());
    s.setCurrentIndex(1);
    s.addSlide();
    const added = s.currentSlide()!;
    expect(s.currentIndex()).toBe(2);
    expect(added.name).toBe('Slide 3');
    expect(added.elements[0].props.fill).toBe('#123456');
    expect(added.elements[1].props).toMatchObject({ content: 'New Slide', x: 645, y: 300, width: 1032, height: 100, fontSize: 72 });
  });

  it('duplicates after the current slide and deletes down to one slide only', () => {
    const s = createSlideEditorStore(doc());
    s.duplicateSlide();
    expect(s.slides().map((x) => x.name)).toEqual(['A', 'A (copy)', 'B']);
    expect(s.currentIndex()).toBe(1);
    s.setCurrentIndex(2);
    s.deleteSlide(2);
    expect(s.currentIndex()).toBe(1);
    s.deleteSlide(0);
    s.deleteSlide(0);
    expect(s.slides()).toHaveLength(1);
  });

  it('moves a slide and makes its new place current', () => {
    const s = createSlideEditorStore(doc());
    s.moveSlide(0, 1);
    expect(s.slides().map((x) => x.name)).toEqual(['B', 'A']);
    expect(s.currentIndex()).toBe(1);
  });

  it('replaces only the edited slide object', () => {
    const s = createSlideEditorStore(doc());
    const before = s.slides();
    s.updateElement(textOf(s).id, { x: 1 });
    expect(s.slides()[0]).not.toBe(before[0]);
    expect(s.slides()[1]).toBe(before[1]);
  });
});

describe('element operations', () => {
  it('adds, selects, re-layers and deletes elements, one step each', () => {
    const s = createSlideEditorStore(doc());
    s.addElement('text');
    const added = s.currentSlide()!.elements[2];
    expect(added.props).toMatchObject({ content: 'New Text', x: 645, y: 1398 });
    expect(s.selectedIds()).toEqual([added.id]);
    s.moveLayer(added.id, 'up'); // already on top: nothing, no step
    s.moveLayer(added.id, 'down');
    expect(s.currentSlide()!.elements.map((e) => e.id).indexOf(added.id)).toBe(1);
    s.deleteElement(added.id);
    expect(s.selectedIds()).toEqual([]);
    let steps = 0;
    while (s.canUndo()) {
      s.undo();
      steps++;
    }
    expect(steps).toBe(3);
    expect(s.currentSlide()!.elements).toHaveLength(2);
  });

  it('toggles ids in the selection', () => {
    const s = createSlideEditorStore(doc());
    s.select('a');
    s.toggle('b');
    expect(s.selectedIds()).toEqual(['a', 'b']);
    s.toggle('a');
    expect(s.primaryId()).toBe('b');
  });
});

describe('styled runs follow edited words', () => {
  const withRuns = (content: string, runs: StyledRun[]) => {
    const s = createSlideEditorStore([
      { name: 'A', width: 1290, height: 2796, elements: [createBackground(), createText({ content, styledRuns: runs })] },
    ]);
    return s;
  };
  // The letters each run covers, which is what the canvas colours.
  const covered = (s: ReturnType<typeof createSlideEditorStore>) => {
    const p = textOf(s).props;
    return (p.styledRuns as StyledRun[]).map((r) => [String(p.content).slice(r.start, r.end), r.fill]);
  };

  it.each([
    // The headline replaced as a whole: the coloured word is gone, no other letters take its colour.
    ['replace all', 'Love your nights again', 17, 22, 'Calm nights for your baby', []],
    ['insert before', 'Transform your body', 15, 19, 'Now transform your body', [['body', '#4ade80']]],
    ['insert after', 'Transform your body', 15, 19, 'Transform your body today', [['body', '#4ade80']]],
    ['delete through the run', 'Find your inner calm', 10, 20, 'Find er calm', [['er calm', '#4ade80']]],
    ['delete the run', 'Just start moving', 5, 11, 'Just moving', []],
    ['type inside the run', 'Transform your body', 15, 19, 'Transform your bo-dy', [['bo-dy', '#4ade80']]],
    ['type at its start', 'Just start moving', 5, 10, 'Just restart moving', [['start', '#4ade80']]],
    // UTF-16 offsets: an emoji is two code units.
    ['emoji before', 'Just start moving', 5, 10, '🔥 Just start moving', [['start', '#4ade80']]],
    ['emoji inside', 'Go 😀 now', 3, 5, 'Go 😁 now', []],
    ['emoji before an emoji run', 'Go 😀 now', 3, 5, 'Go 😎😀 now', [['😀', '#4ade80']]],
  ] as const)('%s', (_case, content, start, end, next, expected) => {
    const s = withRuns(content, [{ start, end, fill: '#4ade80' }]);
    s.updateElement(textOf(s).id, { content: next });
    expect(covered(s)).toEqual(expected);
  });

  // With the caret known (the rich text box reports it), repeated letters at a run's edge are
  // no longer ambiguous: "big " typed before "body" stays outside the run.
  it.each([
    ['a word typed before the run', 'Transform your body', 15, 19, 'Transform your big body', 19, [['body', '#4ade80']]],
    ['a letter typed before the run', 'Love your nights again', 17, 22, 'Love your nights aagain', 18, [['again', '#4ade80']]],
    ['a letter typed after the run', 'Just start moving', 5, 10, 'Just starts moving', 11, [['start', '#4ade80']]],
    ['a letter deleted before the run', 'Go go now', 6, 9, 'Go o now', 3, [['now', '#4ade80']]],
    ['typed inside the run', 'Transform your body', 15, 19, 'Transform your boddy', 18, [['boddy', '#4ade80']]],
    ['a caret that does not fit the edit', 'Transform your body', 15, 19, 'Now transform your body', 2, [['body', '#4ade80']]],
  ] as const)('%s, caret known', (_case, content, start, end, next, caret, expected) => {
    const s = withRuns(content, [{ start, end, fill: '#4ade80' }]);
    s.updateElement(textOf(s).id, { content: next }, false, caret);
    expect(covered(s)).toEqual(expected);
  });

  it('keeps runs sent along with the words, and undo brings the old runs back', () => {
    const s = withRuns('Transform your body', [{ start: 15, end: 19, fill: '#4ade80' }]);
    const id = textOf(s).id;
    s.updateElement(id, { content: 'Transform you', styledRuns: [{ start: 0, end: 3, fill: '#ff0000' }] });
    expect(textOf(s).props.styledRuns).toEqual([{ start: 0, end: 3, fill: '#ff0000' }]);
    s.undo();
    s.updateElement(id, { content: 'Transform your bod' });
    expect(covered(s)).toEqual([['bod', '#4ade80']]);
    s.undo();
    expect(covered(s)).toEqual([['body', '#4ade80']]);
  });

  it('leaves other runs and other props alone', () => {
    const s = withRuns('Sleep well, wake happy', [
      { start: 0, end: 5, fill: '#aaaaaa' },
      { start: 17, end: 22, fill: '#bbbbbb', fontWeight: 'bold' },
    ]);
    s.updateElement(textOf(s).id, { content: 'Sleep deeply, wake happy', x: 10 });
    expect(covered(s)).toEqual([['Sleep', '#aaaaaa'], ['happy', '#bbbbbb']]);
    expect((textOf(s).props.styledRuns as StyledRun[])[1].fontWeight).toBe('bold');
    expect(textOf(s).props.x).toBe(10);
  });
});
