// Small outline icons of the slide editor (16 x 16, current colour).
import { Match, Switch, type JSX } from 'solid-js';

function Svg(props: { children: JSX.Element; size?: number }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={props.size ?? 14}
      height={props.size ?? 14}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {props.children}
    </svg>
  );
}

export const ArrowUpSmall = () => (
  <Svg>
    <path d="M12 19V5M5 12l7-7 7 7" />
  </Svg>
);
export const ArrowDownSmall = () => (
  <Svg>
    <path d="M12 5v14M19 12l-7 7-7-7" />
  </Svg>
);
export const ArrowLeftSmall = () => (
  <Svg>
    <path d="M19 12H5M12 19l-7-7 7-7" />
  </Svg>
);
export const ArrowRightSmall = () => (
  <Svg>
    <path d="M5 12h14M12 5l7 7-7 7" />
  </Svg>
);
export const TrashSmall = () => (
  <Svg>
    <path d="M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6" />
  </Svg>
);
export const PlusSmall = () => (
  <Svg>
    <path d="M12 5v14M5 12h14" />
  </Svg>
);
export const CopySmall = () => (
  <Svg>
    <rect x="9" y="9" width="12" height="12" rx="2" />
    <path d="M5 15V5a2 2 0 0 1 2-2h10" />
  </Svg>
);
export const UndoSmall = () => (
  <Svg size={16}>
    <path d="M9 14 4 9l5-5" />
    <path d="M4 9h11a5 5 0 0 1 0 10h-3" />
  </Svg>
);
export const RedoSmall = () => (
  <Svg size={16}>
    <path d="m15 14 5-5-5-5" />
    <path d="M20 9H9a5 5 0 0 0 0 10h3" />
  </Svg>
);
export const ImageSmall = (p: { size?: number }) => (
  <Svg size={p.size}>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <circle cx="9" cy="9" r="2" />
    <path d="m21 15-5-5L5 21" />
  </Svg>
);

export function LayerIcon(props: { type: string }) {
  return (
    <Switch
      fallback={
        <Svg>
          <rect x="4" y="4" width="16" height="16" rx="4" />
        </Svg>
      }
    >
      <Match when={props.type === 'background'}>
        <Svg>
          <path d="m12 3 9 5-9 5-9-5 9-5z" />
          <path d="m3 13 9 5 9-5" />
        </Svg>
      </Match>
      <Match when={props.type === 'text'}>
        <Svg>
          <path d="M5 6V4h14v2M12 4v16M9 20h6" />
        </Svg>
      </Match>
      <Match when={props.type === 'image'}>
        <ImageSmall />
      </Match>
    </Switch>
  );
}

/** Alignment glyphs: a bar for the edge or axis and two boxes lined up against it. */
export function AlignIcon(props: { kind: string }) {
  const paths: Record<string, JSX.Element> = {
    left: <path d="M4 3v18M8 7h10M8 17h6" />,
    'center-h': <path d="M12 3v18M6 7h12M8 17h8" />,
    right: <path d="M20 3v18M6 7h10M10 17h6" />,
    top: <path d="M3 4h18M7 8v10M17 8v6" />,
    'center-v': <path d="M3 12h18M7 6v12M17 8v8" />,
    bottom: <path d="M3 20h18M7 6v10M17 10v6" />,
    'distribute-h': <path d="M4 3v18M20 3v18M10 8v8M14 8v8" />,
    'distribute-v': <path d="M3 4h18M3 20h18M8 10h8M8 14h8" />,
  };
  return <Svg size={15}>{paths[props.kind]}</Svg>;
}
