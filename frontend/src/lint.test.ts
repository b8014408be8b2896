// @vitest-environment node
import { ESLint } from "eslint";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { describe, expect, it } from "vitest";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const eslint = new ESLint({ cwd: root });

async function errorsFor(code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: path.join(root, "src/__lint_probe__.tsx") });
  return result.messages.filter((m) => m.severity === 2).map((m) => m.ruleId ?? m.message);
}

// Linting starts the TypeScript parser, which takes a while on a busy machine.
describe("markup-sink lint", { timeout: 120_000 }, () => {
  it.each([
    ["innerHTML assignment", `export function f(el: HTMLElement, s: string) { el.innerHTML = s; }`],
    ["outerHTML assignment", `export function f(el: HTMLElement, s: string) { el.outerHTML = s; }`],
    ["computed innerHTML", `export function f(el: HTMLElement, s: string) { el["innerHTML"] = s; }`],
    ["insertAdjacentHTML", `export function f(el: HTMLElement, s: string) { el.insertAdjacentHTML("beforeend", s); }`],
    ["document.write", `export function f(s: string) { document.write(s); }`],
    ["createContextualFragment", `export function f(s: string) { return document.createRange().createContextualFragment(s); }`],
    ["Solid innerHTML prop", `export function C(p: { s: string }) { return <div innerHTML={p.s} />; }`],
    ["Solid static innerHTML prop", `export function C() { return <div innerHTML="<b>x</b>" />; }`],
    ["Solid prop:innerHTML", `export function C(p: { s: string }) { return <div prop:innerHTML={p.s} />; }`],
  ])("rejects %s", async (_name, code) => {
    expect(await errorsFor(code)).not.toEqual([]);
  });

  it("accepts text insertion", async () => {
    const code = `export function C(p: { s: string }) { return <div title={p.s}>{p.s}</div>; }
export function f(el: HTMLElement, s: string) { el.textContent = s; }`;
    expect(await errorsFor(code)).toEqual([]);
  });
});
