// Access to the bridge object that the shell injects into our pages (window.__KAVREL__).
// Everything else in the front end goes through ./index.ts, never through this object.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface ShellStoreHandle {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<unknown>;
  save(): Promise<unknown>;
}

export interface ShellBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<UnlistenFn>;
  store?: {
    load(path: string, options?: { defaults?: Record<string, unknown>; autoSave?: boolean | number }): Promise<ShellStoreHandle>;
  };
}

declare global {
  interface Window {
    __KAVREL__?: ShellBridge;
  }
}

let override: ShellBridge | null = null;

/** Replaces the shell for tests; pass null to go back to the injected one. */
export function setShellBridge(bridge: ShellBridge | null): void {
  override = bridge;
}

export const NO_SHELL = "the command channel is not available";

const absent: ShellBridge = {
  invoke: () => Promise.reject(NO_SHELL),
  listen: () => Promise.resolve(() => {}),
};

export function bridge(): ShellBridge {
  if (override) return override;
  if (typeof window !== "undefined" && window.__KAVREL__) return window.__KAVREL__;
  return absent;
}
