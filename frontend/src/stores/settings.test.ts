import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fake";
import { setShellBridge } from "../shell";
import {
  DEFAULT_SETTINGS,
  buildAiConfig,
  getCachedSettings,
  loadSettings,
  resetSettingsCache,
  saveSettings,
  type FrontendSettings,
} from "./settings";

let shell: FakeShell;
let keychain: string | null;

beforeEach(() => {
  resetSettingsCache();
  shell = createFakeShell();
  keychain = null;
  shell.handlers.set("cmd_get_api_key", () => keychain);
  shell.handlers.set("cmd_save_api_key", (args) => {
    keychain = args.apiKey === "" ? null : String(args.apiKey);
    return null;
  });
  setShellBridge(shell);
});
afterEach(() => setShellBridge(null));

const file = () => Object.fromEntries(shell.files.get("settings.json") ?? new Map());
const custom: FrontendSettings = {
  apiBaseUrl: "https://api.example.com/v1",
  apiKey: "sk-test",
  modelName: "gpt-4o-mini",
  providerType: "openai",
  chromePath: "/usr/bin/chromium",
  headless: false,
  cliAuthEnabled: false,
  competitorCacheDays: 3,
};

describe("loadSettings", () => {
  it("with no settings file gives the defaults and an empty key", async () => {
    expect(await loadSettings()).toEqual(DEFAULT_SETTINGS);
    expect(DEFAULT_SETTINGS).toMatchObject({ apiBaseUrl: "http://localhost:11434/v1", modelName: "llama3", competitorCacheDays: 7 });
  });

  it("takes the defaults for absent and null keys and keeps the rest", async () => {
    shell.files.set("settings.json", new Map<string, unknown>([
      ["apiBaseUrl", "https://api.example.com/v1"],
      ["modelName", null],
      ["headless", false],
      ["theme", "light"],
    ]));
    keychain = "sk-from-keychain";
    expect(await loadSettings()).toEqual({
      ...DEFAULT_SETTINGS,
      apiBaseUrl: "https://api.example.com/v1",
      headless: false,
      apiKey: "sk-from-keychain",
    });
  });

  it("reads the file keys in order, then the keychain", async () => {
    await loadSettings();
    expect(shell.calls.map((c) => (c.command === "plugin:store|get" ? `get ${c.args.key}` : c.command))).toEqual([
      "plugin:store|load",
      "get apiBaseUrl",
      "get modelName",
      "get providerType",
      "get chromePath",
      "get headless",
      "get cliAuthEnabled",
      "get competitorCacheDays",
      "cmd_get_api_key",
    ]);
  });

  it("treats values of the wrong type as absent", async () => {
    shell.files.set("settings.json", new Map<string, unknown>([["competitorCacheDays", "30"], ["headless", "no"]]));
    const s = await loadSettings();
    expect(s.competitorCacheDays).toBe(7);
    expect(s.headless).toBe(true);
  });

  it("a failed keychain read leaves the key empty but keeps the file's values", async () => {
    shell.files.set("settings.json", new Map<string, unknown>([["modelName", "qwen2"]]));
    shell.failures.set("cmd_get_api_key", "Keychain init error: no service");
    expect(await loadSettings()).toMatchObject({ modelName: "qwen2", apiKey: "" });
  });

  it("a store that cannot be opened yields the defaults", async () => {
    shell.failures.set("plugin:store|load", "failed to read settings.json");
    keychain = "sk-unused";
    expect(await loadSettings()).toEqual(DEFAULT_SETTINGS);
  });

  it("is read once per page load", async () => {
    await loadSettings();
    const calls = shell.calls.length;
    shell.files.set("settings.json", new Map<string, unknown>([["modelName", "changed"]]));
    expect((await loadSettings()).modelName).toBe("llama3");
    expect(shell.calls.length).toBe(calls);
  });
});

describe("saveSettings", () => {
  it("stores the key in the keychain, then writes the seven file keys in order and saves", async () => {
    const outcome = await saveSettings(custom);
    expect(outcome).toEqual({ keychainError: null, fileError: null });
    expect(shell.calls.map((c) => (c.command === "plugin:store|set" ? `set ${c.args.key}` : c.command))).toEqual([
      "cmd_save_api_key",
      "plugin:store|load",
      "set apiBaseUrl",
      "set modelName",
      "set providerType",
      "set chromePath",
      "set headless",
      "set cliAuthEnabled",
      "set competitorCacheDays",
      "plugin:store|save",
    ]);
    expect(file()).toEqual({
      apiBaseUrl: "https://api.example.com/v1",
      modelName: "gpt-4o-mini",
      providerType: "openai",
      chromePath: "/usr/bin/chromium",
      headless: false,
      cliAuthEnabled: false,
      competitorCacheDays: 3,
    });
    expect(keychain).toBe("sk-test");
  });

  it("never writes the key to the file", async () => {
    await saveSettings(custom);
    expect(JSON.stringify(file())).not.toContain("sk-test");
  });

  it("writes the file and reports the keychain failure", async () => {
    shell.failures.set("cmd_save_api_key", "Failed to store in keychain: locked");
    const outcome = await saveSettings(custom);
    expect(outcome).toEqual({ keychainError: "Failed to store in keychain: locked", fileError: null });
    expect(file().modelName).toBe("gpt-4o-mini");
    expect(getCachedSettings()).toEqual(custom);
  });

  it("reports a file that cannot be written and keeps the new values cached", async () => {
    shell.failures.set("plugin:store|save", "Permission denied");
    const outcome = await saveSettings(custom);
    expect(outcome).toEqual({ keychainError: null, fileError: "Permission denied" });
    expect(await loadSettings()).toEqual(custom);
  });

  it("an empty key removes the stored one, and the next start loads it empty", async () => {
    keychain = "sk-old";
    await saveSettings({ ...custom, apiKey: "" });
    expect(shell.calls[0]).toEqual({ command: "cmd_save_api_key", args: { apiKey: "" } });
    resetSettingsCache();
    expect((await loadSettings()).apiKey).toBe("");
  });

  it("round-trips through a new page load", async () => {
    await saveSettings(custom);
    resetSettingsCache();
    expect(await loadSettings()).toEqual(custom);
  });
});

describe("getCachedSettings and buildAiConfig", () => {
  it("gives fresh copies of the defaults before any load", () => {
    const a = getCachedSettings();
    a.modelName = "mutated";
    expect(getCachedSettings().modelName).toBe("llama3");
  });

  it("sends a null key when none is set", () => {
    expect(buildAiConfig({ ...custom, apiKey: "" })).toEqual({
      api_base_url: "https://api.example.com/v1",
      api_key: null,
      model_name: "gpt-4o-mini",
    });
    expect(buildAiConfig(custom).api_key).toBe("sk-test");
  });
});
