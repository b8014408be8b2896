// The front end's one door to the shell: application commands, events, the settings store,
// the opener, notifications, the app version, the updater, downloads and the clipboard.
// Commands reject with the shell's error text; errorText() turns any rejection into text.
import { bridge, NO_SHELL, type ShellEvent, type ShellStoreHandle, type UnlistenFn } from "./bridge";

export { setShellBridge, NO_SHELL } from "./bridge";
export type { ShellBridge, ShellEvent, ShellStoreHandle, UnlistenFn } from "./bridge";

/** Text of a rejected command or a thrown value, for toasts and messages. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** Calls an application command (or a shell facility) with JSON arguments. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge().invoke(command, args ?? {}) as Promise<T>;
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}

/** Follows a back-end event; resolves to the function that stops following it. */
export function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  return bridge().listen(event, handler as (event: ShellEvent) => void);
}

function isNotFound(error: unknown, command: string): boolean {
  return errorText(error) === `Command ${command} not found`;
}

// ---- Key-value store ---------------------------------------------------------------------

export interface StoreOptions {
  defaults?: Record<string, unknown>;
  autoSave?: boolean;
}

/** Opens a store file of the data folder (the settings use "settings.json"). */
export async function loadStore(path: string, options: StoreOptions = {}): Promise<ShellStoreHandle> {
  const b = bridge();
  const opts = { defaults: options.defaults ?? {}, autoSave: options.autoSave ?? true };
  if (b.store) return b.store.load(path, opts);
  // A bridge without the store script: talk to the facility directly.
  await b.invoke("plugin:store|load", { path, ...opts });
  return {
    get: (key) =>
      b.invoke("plugin:store|get", { path, key }).then((r) => {
        const reply = r as { exists?: boolean; value?: unknown } | null;
        return reply && reply.exists ? reply.value : undefined;
      }),
    set: (key, value) => b.invoke("plugin:store|set", { path, key, value: value === undefined ? null : value }),
    save: () => b.invoke("plugin:store|save", { path }),
  };
}

// ---- Opener --------------------------------------------------------------------------------

const OPENER_SCHEMES = ["mailto:", "tel:", "http://", "https://"];

/** Whether the opener may hand this address to the system (the shell checks it again). */
export function openerAllows(url: string): boolean {
  return OPENER_SCHEMES.some((scheme) => url.startsWith(scheme));
}

/** Opens an address in its default application. */
export function openUrl(url: string): Promise<void> {
  if (!openerAllows(url)) return Promise.reject(`Not allowed to open url ${url}`);
  return invoke<null>("plugin:opener|open_url", { url }).then(() => undefined);
}

// ---- App version and updater ---------------------------------------------------------------

/** The application's version ("0.1.0"). */
export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

/**
 * Asks the updater for a newer version. This application registers no updater, so the shell
 * refuses and this rejects; callers treat the refusal as "no update".
 */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const reply = await invoke<UpdateInfo | null>("plugin:updater|check");
  return reply ?? null;
}

export function downloadAndInstallUpdate(update: UpdateInfo): Promise<void> {
  return invoke<null>("plugin:updater|download_and_install", { rid: update.rid }).then(() => undefined);
}

// ---- Notifications -------------------------------------------------------------------------

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted").then((v) => v === true);
}

export function requestPermission(): Promise<"granted" | "denied" | "default"> {
  return invoke<"granted" | "denied">("plugin:notification|request_permission");
}

export function sendNotification(title: string, body = ""): Promise<void> {
  return invoke<null>("plugin:notification|notify", { title, body }).then(() => undefined);
}

// ---- Downloads -----------------------------------------------------------------------------

function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

async function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === "function") return new Uint8Array(await blob.arrayBuffer());
  return new Uint8Array(await new Response(blob).arrayBuffer());
}

function clickDownloadLink(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

/**
 * Saves a file in the user's Downloads folder. Resolves to the path the shell wrote, or to
 * null when there is no shell and the browser's own download took the file.
 */
export async function saveDownload(blob: Blob, fileName: string): Promise<string | null> {
  const data = bytesToBase64(await blobBytes(blob));
  try {
    const reply = await invoke<{ path: string }>("plugin:download|save", { fileName, data });
    return reply.path;
  } catch (e) {
    if (!isNotFound(e, "plugin:download|save") && errorText(e) !== NO_SHELL) throw e;
  }
  clickDownloadLink(blob, fileName);
  return null;
}

// ---- Clipboard -----------------------------------------------------------------------------

export async function writeClipboardText(text: string): Promise<void> {
  try {
    await invoke<null>("plugin:clipboard|write_text", { text });
    return;
  } catch (e) {
    if (!isNotFound(e, "plugin:clipboard|write_text") && errorText(e) !== NO_SHELL) throw e;
  }
  await navigator.clipboard.writeText(text);
}
