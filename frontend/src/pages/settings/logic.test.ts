import { describe, expect, it } from "vitest";
import {
  OPERATION_LABELS,
  PROVIDER_PRESETS,
  anythingPending,
  choosePreset,
  compactTokens,
  describeSave,
  exportFileName,
  formatBytes,
  kilobytes,
  operationLabel,
  parseCacheDays,
  validateBaseUrl,
} from "./logic";

describe("base address check", () => {
  it.each([
    ["", "settings.urlRequired"],
    ["   ", "settings.urlRequired"],
    ["localhost", "settings.invalidUrlFormat"],
    ["http//missing-colon", "settings.invalidUrlFormat"],
    ["ftp://example.com/v1", "settings.urlMustStartWithHttp"],
    ["localhost:11434/v1", "settings.urlMustStartWithHttp"],
    ["file:///etc/passwd", "settings.urlMustStartWithHttp"],
    ["http://localhost:11434/v1", null],
    ["  https://api.openai.com/v1  ", null],
    ["HTTPS://API.EXAMPLE.COM", null],
  ])("%j gives %s", (input, expected) => {
    expect(validateBaseUrl(input)).toBe(expected);
  });
});

describe("provider presets", () => {
  const start = { provider: "openai", baseUrl: "https://api.openai.com/v1", apiKey: "sk-kept", modelName: "gpt-4o-mini" };

  it("offers the seven providers in order, each hosted one over https", () => {
    expect(PROVIDER_PRESETS.map((p) => p.value)).toEqual(["ollama", "replicate", "gemini", "openai", "claude", "openrouter", "custom"]);
    expect(PROVIDER_PRESETS.map((p) => p.label)).toEqual([
      "Ollama (Free, Local)",
      "Replicate (Prepaid, from $10)",
      "Google Gemini",
      "OpenAI",
      "Anthropic Claude",
      "OpenRouter",
      "Custom OpenAI-Compatible",
    ]);
    for (const preset of PROVIDER_PRESETS.slice(1, 6)) {
      expect(preset.baseUrl?.startsWith("https://"), preset.value).toBe(true);
      expect(validateBaseUrl(preset.baseUrl ?? "")).toBeNull();
    }
  });

  it.each([
    ["ollama", "/v1", "llama3"],
    ["replicate", "/v1", "meta/meta-llama-3.1-8b-instruct"],
    ["gemini", "/v1beta/openai", "gemini-2.5-flash"],
    ["openai", "/v1", "gpt-4o-mini"],
    ["claude", "/v1", "claude-sonnet-4-6"],
    ["openrouter", "/api/v1", "meta-llama/llama-3-8b-instruct"],
  ])("%s replaces the address (path %s) and the model, and keeps the key", (provider, path, model) => {
    const next = choosePreset(start, provider);
    expect(next.provider).toBe(provider);
    expect(new URL(next.baseUrl).pathname).toBe(path);
    expect(next.modelName).toBe(model);
    expect(next.apiKey).toBe("sk-kept");
  });

  it("points ollama at the local machine", () => {
    expect(choosePreset(start, "ollama").baseUrl).toBe("http://localhost:11434/v1");
  });

  it("custom keeps the address and the model of the previous choice", () => {
    expect(choosePreset(start, "custom")).toEqual({ ...start, provider: "custom" });
  });
});

describe("sizes and token counts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [5 * 1_048_576 + 104_858, "5.1 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it("gives cleared logs in kilobytes with one decimal", () => {
    expect(kilobytes(0)).toBe("0.0");
    expect(kilobytes(2560)).toBe("2.5");
  });

  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0K"],
    [12_345, "12.3K"],
    [1_000_000, "1.0M"],
    [1_500_000, "1.5M"],
    [2_345_678, "2.3M"],
  ])("%d tokens read %s", (n, text) => {
    expect(compactTokens(n)).toBe(text);
  });
});

describe("competitor cache days", () => {
  it.each([
    ["14", 14],
    ["1", 1],
    ["0", 7],
    ["", 7],
    ["abc", 7],
    ["-", 7],
    ["-3", 1],
    ["-1", 1],
    ["2.9", 2],
    ["30days", 30],
  ])("%j stores %d", (typed, stored) => {
    expect(parseCacheDays(typed)).toBe(stored);
  });
});

describe("usage labels", () => {
  it("names the known operations and spells out the others", () => {
    expect(Object.keys(OPERATION_LABELS)).toHaveLength(13);
    expect(operationLabel("brainstorm")).toBe("Keyword Brainstorming");
    expect(operationLabel("whats_new")).toBe("What's New");
    expect(operationLabel("screenshot_template")).toBe("Screenshot Template Generation");
    expect(operationLabel("some_new_thing")).toBe("some new thing");
    expect(operationLabel("toString")).toBe("toString");
  });
});

describe("what a save did", () => {
  it("is a success only when both the keychain and the file took it", () => {
    expect(describeSave({ keychainError: null, fileError: null })).toEqual({ ok: true, message: null });
  });

  it("names the keychain when only the key failed, and says the rest was kept", () => {
    const r = describeSave({ keychainError: "Failed to store in keychain: locked", fileError: null });
    expect(r.ok).toBe(false);
    expect(r.message).toBe("Failed to save API key: Failed to store in keychain: locked. The other settings were saved.");
  });

  it("names the file when only the file failed", () => {
    const r = describeSave({ keychainError: null, fileError: "disk full" });
    expect(r.ok).toBe(false);
    expect(r.message).toContain("Failed to save settings: disk full");
    expect(r.message).not.toContain("saved!");
  });

  it("names both when both failed", () => {
    const r = describeSave({ keychainError: "no keyring", fileError: "read-only" });
    expect(r.ok).toBe(false);
    expect(r.message).toContain("read-only");
    expect(r.message).toContain("no keyring");
  });
});

describe("pending credentials and file names", () => {
  const none = { playJson: null, appleIssuerId: "", appleKeyId: "", appleP8: null };
  it.each([
    [none, false],
    [{ ...none, playJson: "" }, false],
    [{ ...none, playJson: "{}" }, true],
    [{ ...none, appleKeyId: "ABC" }, true],
    [{ ...none, appleIssuerId: "x" }, true],
    [{ ...none, appleP8: "-----BEGIN" }, true],
  ])("%j pending: %s", (p, expected) => {
    expect(anythingPending(p)).toBe(expected);
  });

  it("stamps export names with the UTC day", () => {
    expect(exportFileName("kavrel-logs", "txt", new Date("2026-12-31T23:30:00-05:00"))).toBe("kavrel-logs-2027-01-01.txt");
    expect(exportFileName("kavrel-backup", "json", new Date("2026-03-04T10:00:00Z"))).toBe("kavrel-backup-2026-03-04.json");
  });
});
