// An in-memory shell for tests: records every call, answers commands from handlers, keeps
// store files as maps and lets a test emit events.
import type { ShellBridge, ShellEvent } from "./bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell extends ShellBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  files: Map<string, Map<string, unknown>>;
  handlers: Map<string, Handler>;
  /** Commands that reject with the given text. */
  failures: Map<string, string>;
  /** Event names in the order listeners were registered. */
  listened: string[];
  emit(event: string, payload: unknown): void;
}

export function createFakeShell(): FakeShell {
  const listeners = new Map<string, Set<(e: ShellEvent) => void>>();
  const files = new Map<string, Map<string, unknown>>();
  const file = (path: unknown) => {
    const name = String(path);
    let f = files.get(name);
    if (!f) files.set(name, (f = new Map()));
    return f;
  };
  const shell: FakeShell = {
    calls: [],
    files,
    handlers: new Map(),
    failures: new Map(),
    listened: [],
    invoke(command, rawArgs) {
      const args = (rawArgs ?? {}) as Record<string, unknown>;
      shell.calls.push({ command, args });
      const failure = shell.failures.get(command);
      if (failure !== undefined) return Promise.reject(failure);
      const handler = shell.handlers.get(command);
      if (handler) {
        try {
          return Promise.resolve(handler(args));
        } catch (e) {
          return Promise.reject(String(e));
        }
      }
      switch (command) {
        case "plugin:store|load":
          file(args.path);
          return Promise.resolve(null);
        case "plugin:store|get": {
          const f = file(args.path);
          const exists = f.has(String(args.key));
          return Promise.resolve({ exists, value: exists ? f.get(String(args.key)) : null });
        }
        case "plugin:store|set":
          file(args.path).set(String(args.key), args.value);
          return Promise.resolve(null);
        case "plugin:store|save":
          return Promise.resolve(null);
      }
      return Promise.reject(`Command ${command} not found`);
    },
    listen(event, handler) {
      shell.listened.push(event);
      shell.calls.push({ command: `listen ${event}`, args: {} });
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => set.delete(handler));
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
  };
  return shell;
}
