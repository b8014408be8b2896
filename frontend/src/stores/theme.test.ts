import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { createFakeShell, type FakeShell } from "../shell/fake";
import { setShellBridge } from "../shell";
import { applyTheme, loadTheme, resetTheme, resolvedTheme, setTheme, themeSetting } from "./theme";

// A system colour scheme the test can flip.
function fakeScheme(initiallyDark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: initiallyDark,
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(dark: boolean) {
      query.matches = dark;
      listeners.forEach((l) => l());
    },
  };
}

const isDark = () => document.documentElement.classList.contains("dark");

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  resetTheme();
  shell = createFakeShell();
  setShellBridge(shell);
});
afterEach(() => setShellBridge(null));

describe("theme", () => {
  it("starts dark when nothing is stored", async () => {
    fakeScheme(false);
    document.documentElement.classList.remove("dark");
    expect(await loadTheme()).toBe("dark");
    expect(isDark()).toBe(true);
    expect(resolvedTheme()).toBe("dark");
  });

  it.each([
    ["light", "light", false],
    ["dark", "dark", true],
    ["solarized", "light", false],
    [42, "light", false],
  ])("stored %s applies as %s", async (stored, setting, dark) => {
    fakeScheme(true);
    shell.files.set("settings.json", new Map([["theme", stored]]));
    expect(await loadTheme()).toBe(setting);
    expect(isDark()).toBe(dark);
  });

  it("falls back to kavrel-theme when the store cannot be opened", async () => {
    fakeScheme(false);
    shell.failures.set("plugin:store|load", "no data folder");
    localStorage.setItem("kavrel-theme", "light");
    expect(await loadTheme()).toBe("light");
    expect(isDark()).toBe(false);
  });

  it("system follows the operating system's scheme as it changes", async () => {
    const scheme = fakeScheme(false);
    shell.files.set("settings.json", new Map([["theme", "system"]]));
    await loadTheme();
    expect(isDark()).toBe(false);
    scheme.set(true);
    expect(isDark()).toBe(true);
    expect(resolvedTheme()).toBe("dark");
    scheme.set(false);
    expect(isDark()).toBe(false);
  });

  it("an explicit theme ignores the system's changes", async () => {
    const scheme = fakeScheme(false);
    shell.files.set("settings.json", new Map([["theme", "light"]]));
    await loadTheme();
    scheme.set(true);
    expect(isDark()).toBe(false);
  });

  it("setTheme applies at once and saves to the settings file", async () => {
    fakeScheme(false);
    await setTheme("light");
    expect(isDark()).toBe(false);
    expect(themeSetting()).toBe("light");
    expect(shell.files.get("settings.json")?.get("theme")).toBe("light");
    expect(shell.calls.at(-1)?.command).toBe("plugin:store|save");
    expect(localStorage.getItem("kavrel-theme")).toBeNull();
  });

  it("setTheme keeps the choice in local storage when the file cannot be saved", async () => {
    fakeScheme(true);
    shell.failures.set("plugin:store|save", "read-only");
    await setTheme("system");
    expect(isDark()).toBe(true);
    expect(localStorage.getItem("kavrel-theme")).toBe("system");
  });

  it("applyTheme resolves system from the current scheme", () => {
    fakeScheme(true);
    expect(applyTheme("system")).toBe("dark");
    fakeScheme(false);
    expect(applyTheme("system")).toBe("light");
  });
});

// The colour tokens: [name, light, dark].
const TOKENS: [string, string, string][] = [
  ["surface", "#f3f4f6", "#0a0a0a"],
  ["surface-card", "#fff", "#171717"],
  ["surface-input", "#fff", "#262626"],
  ["surface-hover", "#e5e7eb", "#26262680"],
  ["surface-active", "#d1d5db", "#404040"],
  ["fg", "#111827", "#f5f5f5"],
  ["fg-secondary", "#1f2937", "#e5e5e5"],
  ["fg-tertiary", "#374151", "#d4d4d4"],
  ["fg-muted", "#374151", "#a3a3a3"],
  ["fg-hint", "#4b5563", "#737373"],
  ["fg-faint", "#6b7280", "#525252"],
  ["edge", "#d1d5db", "#262626"],
  ["edge-subtle", "#e5e7eb", "#26262680"],
  ["edge-input", "#9ca3af", "#40404080"],
  ["edge-hover", "#9ca3af", "#404040"],
  ["edge-strong", "#6b7280", "#52525280"],
  ["shadow", "#9ca3af", "#333"],
  ["shadow-error", "#f87171", "#991b1b"],
  ["scrollbar-thumb", "#d1d5db", "#404040"],
  ["scrollbar-thumb-hover", "#9ca3af", "#525252"],
  ["accent", "#059669", "#34d399"],
  ["accent-bg", "#0596691a", "#10b9811a"],
  ["warn", "#d97706", "#fbbf24"],
  ["warn-bg", "#d977061a", "#fbbf2426"],
  ["danger", "#dc2626", "#f87171"],
  ["danger-bg", "#dc26261a", "#f871711a"],
  ["info", "#0891b2", "#22d3ee"],
  ["info-bg", "#0891b21a", "#22d3ee1a"],
  ["link", "#2563eb", "#60a5fa"],
  ["link-bg", "#2563eb1a", "#60a5fa1a"],
  ["violet", "#7c3aed", "#a78bfa"],
  ["violet-bg", "#7c3aed1a", "#a78bfa1a"],
  ["green", "#16a34a", "#4ade80"],
  ["green-bg", "#16a34a1a", "#4ade801a"],
  ["option-bg", "#fff", "#171717"],
  ["option-text", "#111827", "#e5e5e5"],
];
const NO_UTILITY = ["shadow", "shadow-error", "scrollbar-thumb", "scrollbar-thumb-hover", "option-bg", "option-text"];

describe("style sheet tokens", () => {
  const css = readFileSync(path.join(__dirname, "..", "index.css"), "utf8");
  const block = (selector: string) => {
    const start = css.indexOf(`${selector} {`);
    const body = css.slice(start, css.indexOf("}", start));
    return Object.fromEntries([...body.matchAll(/--c-([\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
  };

  it("defines the 36 tokens for light on the root and for dark under .dark", () => {
    expect(TOKENS).toHaveLength(36);
    expect(block(":root")).toEqual(Object.fromEntries(TOKENS.map(([n, l]) => [n, l])));
    expect(block(":root.dark")).toEqual(Object.fromEntries(TOKENS.map(([n, , d]) => [n, d])));
    expect(css).toMatch(/:root \{\s*color-scheme: light;/);
    expect(css).toMatch(/:root\.dark \{\s*color-scheme: dark;/);
  });

  it("gives a utility colour to every token but the six the sheet uses itself", () => {
    for (const [name] of TOKENS) {
      const line = `--color-${name}: var(--c-${name});`;
      expect(css.includes(line), name).toBe(!NO_UTILITY.includes(name));
    }
  });
});
