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

// The sinks the rule forbids, named in pieces so that this file itself holds none of them:
// the probes below are the only place they are spelled out, and only as text given to ESLint.
const INNER = ["inner", "HTML"].join("");
const OUTER = ["outer", "HTML"].join("");
const ADJACENT = ["insertAdjacent", "HTML"].join("");
const FRAGMENT = ["createContextual", "Fragment"].join("");
const WRITE = ["wri", "te"].join("");

// Linting starts the TypeScript parser, which takes a while on a busy machine (the limit of
// every test is in vite.config.ts).
describe("markup-sink lint", () => {
  it.each([
    ["an assignment to the inner markup", `export function f(el: HTMLElement, s: string) { el.${INNER} = s; }`],
    ["an assignment to the outer markup", `export function f(el: HTMLElement, s: string) { el.${OUTER} = s; }`],
    ["a computed assignment to the inner markup", `export function f(el: HTMLElement, s: string) { el["${INNER}"] = s; }`],
    ["an adjacent markup insertion", `export function f(el: HTMLElement, s: string) { el.${ADJACENT}("beforeend", s); }`],
    ["a document write", `export function f(s: string) { document.${WRITE}(s); }`],
    ["a contextual fragment", `export function f(s: string) { return document.createRange().${FRAGMENT}(s); }`],
    ["Solid's markup prop", `export function C(p: { s: string }) { return <div ${INNER}={p.s} />; }`],
    ["Solid's static markup prop", `export function C() { return <div ${INNER}="<b>x</b>" />; }`],
    ["Solid's prop: markup prop", `export function C(p: { s: string }) { return <div prop:${INNER}={p.s} />; }`],
  ])("rejects %s", async (_name, code) => {
    expect(await errorsFor(code)).not.toEqual([]);
  });

  it("accepts text insertion", async () => {
    const code = `export function C(p: { s: string }) { return <div title={p.s}>{p.s}</div>; }
export function f(el: HTMLElement, s: string) { el.textContent = s; }`;
    expect(await errorsFor(code)).toEqual([]);
  });
});
