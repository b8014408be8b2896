import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "./fake";
import {
  checkForUpdate,
  errorText,
  getAppVersion,
  invoke,
  listen,
  loadStore,
  openUrl,
  saveDownload,
  setShellBridge,
  writeClipboardText,
} from "./index";

let shell: FakeShell;
beforeEach(() => {
  shell = createFakeShell();
  setShellBridge(shell);
});
afterEach(() => setShellBridge(null));

describe("commands and events", () => {
  it("passes arguments and answers, and rejects with the shell's text", async () => {
    shell.handlers.set("cmd_echo", (args) => ({ got: args.x }));
    await expect(invoke("cmd_echo", { x: 3 })).resolves.toEqual({ got: 3 });
    shell.failures.set("cmd_fail", "Database error: locked");
    await expect(invoke("cmd_fail")).rejects.toBe("Database error: locked");
    expect(shell.calls.at(-1)).toEqual({ command: "cmd_fail", args: {} });
  });

  it("delivers events until unlistened", async () => {
    const seen: unknown[] = [];
    const stop = await listen<string>("tray-navigate", (e) => seen.push(e.payload));
    shell.emit("tray-navigate", "/settings");
    stop();
    shell.emit("tray-navigate", "/insights");
    expect(seen).toEqual(["/settings"]);
  });

  it("without a shell, commands reject with a clear text", async () => {
    setShellBridge(null);
    await expect(invoke("cmd_get_projects")).rejects.toBe("the command channel is not available");
  });

  it.each([["plain", "plain"], [new Error("boom"), "boom"], [{ message: "m" }, "m"], [42, "42"]])(
    "errorText(%s)",
    (value, text) => expect(errorText(value)).toBe(text),
  );
});

describe("store", () => {
  it("reads, writes and saves one file through the facility", async () => {
    const store = await loadStore("settings.json");
    expect(await store.get("theme")).toBeUndefined();
    await store.set("theme", "light");
    await store.save();
    expect(await store.get("theme")).toBe("light");
    expect(shell.calls.map((c) => c.command)).toEqual([
      "plugin:store|load",
      "plugin:store|get",
      "plugin:store|set",
      "plugin:store|save",
      "plugin:store|get",
    ]);
    expect(shell.calls[0].args).toEqual({ path: "settings.json", defaults: {}, autoSave: true });
  });
});

describe("opener", () => {
  it.each(["https://example.com/a", "http://127.0.0.1:11434", "mailto:a@b.c", "tel:+123"])("opens %s", async (url) => {
    shell.handlers.set("plugin:opener|open_url", () => null);
    await openUrl(url);
    expect(shell.calls).toEqual([{ command: "plugin:opener|open_url", args: { url } }]);
  });

  it.each(["file:///etc/passwd", "ftp://host/x", "javascript:alert(1)", "HTTPS://upper.case", ""])(
    "refuses %s without asking the shell",
    async (url) => {
      await expect(openUrl(url)).rejects.toBe(`Not allowed to open url ${url}`);
      expect(shell.calls).toEqual([]);
    },
  );
});

describe("version and updater", () => {
  it("asks the shell for the version", async () => {
    shell.handlers.set("plugin:app|version", () => "0.1.0");
    await expect(getAppVersion()).resolves.toBe("0.1.0");
  });

  it("rejects the update check the shell refuses", async () => {
    await expect(checkForUpdate()).rejects.toBe("Command plugin:updater|check not found");
  });
});

describe("downloads", () => {
  it("sends the bytes in Base64 and returns the saved path", async () => {
    shell.handlers.set("plugin:download|save", (args) => ({ path: `/home/u/Downloads/${args.fileName}` }));
    const bytes = new Uint8Array([0, 1, 2, 250, 255, 10]);
    const path = await saveDownload(new Blob([bytes]), "keywords-2026-01-02.csv");
    expect(path).toBe("/home/u/Downloads/keywords-2026-01-02.csv");
    expect(shell.calls[0].args).toEqual({ fileName: "keywords-2026-01-02.csv", data: "AAEC+v8K" });
  });

  it("passes on a failed save", async () => {
    shell.failures.set("plugin:download|save", "Failed to save download: No space left on device");
    await expect(saveDownload(new Blob(["x"]), "a.txt")).rejects.toBe("Failed to save download: No space left on device");
  });

  it("falls back to a download link when the shell has no download facility", async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    URL.createObjectURL = vi.fn(() => "blob:x");
    URL.revokeObjectURL = vi.fn();
    await expect(saveDownload(new Blob(["x"]), "a.json")).resolves.toBeNull();
    expect(click).toHaveBeenCalledOnce();
    click.mockRestore();
  });
});

describe("clipboard", () => {
  it("writes through the shell", async () => {
    shell.handlers.set("plugin:clipboard|write_text", () => null);
    await writeClipboardText("kavrel");
    expect(shell.calls).toEqual([{ command: "plugin:clipboard|write_text", args: { text: "kavrel" } }]);
  });
});
