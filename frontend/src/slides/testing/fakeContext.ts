// A recording stand-in for CanvasRenderingContext2D: every call and every property
// assignment is kept in order, the drawing state follows save() and restore(), and text is
// measured as a fixed width per character (per code point), so wrapping is predictable.

export type Call = { op: string; args: unknown[] };

export class FakeGradient {
  stops: Array<[number, string]> = [];
  constructor(
    readonly kind: 'linear' | 'radial',
    readonly coords: number[],
  ) {}
  addColorStop(offset: number, color: string): void {
    if (!Number.isFinite(offset)) throw new TypeError('non-finite offset');
    if (offset < 0 || offset > 1) throw new RangeError('IndexSizeError');
    if (!/^(#|rgb|hsl|[a-z]+$)/i.test(color) || color === 'undefined') {
      throw new SyntaxError(`bad colour ${color}`);
    }
    this.stops.push([offset, color]);
  }
}

const STATE_KEYS = [
  'font',
  'fillStyle',
  'strokeStyle',
  'lineWidth',
  'globalAlpha',
  'shadowColor',
  'shadowBlur',
  'shadowOffsetX',
  'shadowOffsetY',
  'textAlign',
  'textBaseline',
] as const;
type StateKey = (typeof STATE_KEYS)[number];
type State = Record<StateKey, unknown>;

function initialState(): State {
  return {
    font: '10px sans-serif',
    fillStyle: '#000000',
    strokeStyle: '#000000',
    lineWidth: 1,
    globalAlpha: 1,
    shadowColor: 'rgba(0, 0, 0, 0)',
    shadowBlur: 0,
    shadowOffsetX: 0,
    shadowOffsetY: 0,
    textAlign: 'start',
    textBaseline: 'alphabetic',
  };
}

export interface FakeContext extends CanvasRenderingContext2D {
  calls: Call[];
  /** The calls named `op`, as argument lists. */
  of(op: string): unknown[][];
  /** What the state was when each call named `op` was made. */
  statesAt(op: string): State[];
  /** Width of one character. */
  charWidth: number;
}

/** `fontBox`: the ascent and descent measureText reports (none when absent, as in jsdom). */
export function fakeContext(charWidth = 10, fontBox?: [number, number]): FakeContext {
  const calls: Call[] = [];
  const snapshots: Array<{ op: string; state: State }> = [];
  let state = initialState();
  const stack: State[] = [];

  const methods: Record<string, (...args: unknown[]) => unknown> = {
    save: () => stack.push({ ...state }),
    restore: () => {
      const s = stack.pop();
      if (s) state = s;
    },
    measureText: (text: unknown) => ({
      width: [...String(text)].length * charWidth,
      ...(fontBox && { fontBoundingBoxAscent: fontBox[0], fontBoundingBoxDescent: fontBox[1] }),
    }),
    createLinearGradient: (...a: unknown[]) => new FakeGradient('linear', a as number[]),
    createRadialGradient: (...a: unknown[]) => new FakeGradient('radial', a as number[]),
  };
  const target = {
    calls,
    charWidth,
    of: (op: string) => calls.filter((c) => c.op === op).map((c) => c.args),
    statesAt: (op: string) => snapshots.filter((s) => s.op === op).map((s) => s.state),
  } as Record<string, unknown>;

  return new Proxy(target, {
    get(t, key: string) {
      if (key in t) return t[key];
      if ((STATE_KEYS as readonly string[]).includes(key)) return state[key as StateKey];
      return (...args: unknown[]) => {
        calls.push({ op: key, args });
        snapshots.push({ op: key, state: { ...state } });
        return methods[key]?.(...args);
      };
    },
    set(_t, key: string, value: unknown) {
      calls.push({ op: `set ${key}`, args: [value] });
      if ((STATE_KEYS as readonly string[]).includes(key)) state[key as StateKey] = value;
      return true;
    },
  }) as unknown as FakeContext;
}
