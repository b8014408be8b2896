// The slide editor in the real window: drag a text on the canvas, resize it by a handle, undo
// both with the keyboard, then type into a text's rich-text box and make one word bold.
// Screenshots of the editor are kept as artifacts (see harness.mjs).
//
//   node --test e2e/slideEditor.e2e.mjs     (from frontend/, under Xvfb)
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";
import { keepScreenshot, startApp } from "./harness.mjs";
import { editLayerTextAtEnd, importSlidesText } from "./screenshotFiles.mjs";

const DESIGN_W = 1290;
const DESIGN_H = 2796;

let app;
before(async () => {
  app = await startApp({ name: "slide-editor" });
  const { browser } = app;
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), {
    timeout: 60_000,
    timeoutMsg: "the front end never became ready",
  });
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  await browser.url("kavrel://localhost/screenshot-builder");
  await (await browser.$("[data-slide-canvas]")).waitForDisplayed({ timeout: 60_000 });
  // A two-slide document of known layout, through the builder's JSON import.
  await importSlidesText(browser, fs.readFileSync(new URL("./fixtures/editor-sample.json", import.meta.url), "utf8"));
  await browser.waitUntil(
    () => browser.execute(() => document.querySelector("[data-layers-panel]")?.textContent.includes("Smart lists") ?? false),
    { timeout: 60_000, timeoutMsg: "the sample document was not imported" },
  );
  // The canvas takes its size a moment after its frame is measured: coordinates are read once
  // it fills the frame (less the margins the editor keeps around it).
  await browser.waitUntil(
    () =>
      browser.execute(() => {
        const canvas = document.querySelector("[data-slide-canvas]");
        const frame = canvas.parentElement;
        const [w, h] = (document.querySelector("[data-canvas-caption]")?.textContent.match(/(\d+) x (\d+)px/) ?? []).slice(1).map(Number);
        if (!w || !h) return false;
        const scale = Math.min(Math.max(1, frame.clientWidth - 30) / w, Math.max(1, frame.clientHeight - 60) / h);
        return parseFloat(canvas.style.width) === Math.max(1, Math.floor(w * scale)) && parseFloat(canvas.style.height) === Math.max(1, Math.floor(h * scale));
      }),
    { timeout: 60_000, timeoutMsg: "the canvas never took the size of its frame" },
  );
});
after(async () => {
  await app?.stop();
});

/** Window coordinates of a design point on the canvas. */
async function toClient(x, y) {
  const rect = await app.browser.execute(() => {
    const r = document.querySelector("[data-slide-canvas]").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  return {
    x: Math.round(rect.left + (x * rect.width) / DESIGN_W),
    y: Math.round(rect.top + (y * rect.height) / DESIGN_H),
    scale: DESIGN_W / rect.width,
  };
}

async function drag(from, to) {
  const a = await toClient(from.x, from.y);
  const b = await toClient(to.x, to.y);
  await app.browser
    .action("pointer", { parameters: { pointerType: "mouse" } })
    .move({ x: a.x, y: a.y, origin: "viewport" })
    .down({ button: 0 })
    .move({ x: Math.round((a.x + b.x) / 2), y: Math.round((a.y + b.y) / 2), origin: "viewport", duration: 100 })
    .move({ x: b.x, y: b.y, origin: "viewport", duration: 100 })
    .pause(100)
    .up({ button: 0 })
    .perform();
  return a.scale;
}

const field = async (name) => Number(await (await app.browser.$(`[data-properties-panel] [data-field="${name}"]`)).getValue());

test("a text is dragged, resized by a handle, and both undone", async () => {
  const { browser } = app;
  // The headline: centre (645, 330), 1000 x 259. Pressing it selects it.
  const scale = await drag({ x: 645, y: 330 }, { x: 645, y: 830 });
  await browser.waitUntil(async () => (await field("y")) > 600, { timeout: 60_000, timeoutMsg: "the drag moved nothing" });
  const movedY = await field("y");
  assert.ok(Math.abs(movedY - 701) <= 2 * scale, `top edge after the drag: ${movedY}`);
  assert.equal(await field("x"), 145);

  // Handle 0 (top left) by 100 to the right: 100 narrower, the left edge follows.
  const top = 830 - 259 / 2;
  await drag({ x: 145, y: top }, { x: 245, y: top });
  await browser.waitUntil(async () => (await field("x")) > 200, { timeout: 60_000, timeoutMsg: "the handle resized nothing" });
  assert.ok(Math.abs((await field("x")) - 245) <= 2 * scale);
  await keepScreenshot(browser, "slide-editor-resized");

  // Two undos with the keyboard (the canvas has the focus after the presses).
  await browser.keys(["Control", "z"]);
  await browser.keys(["Control", "z"]);
  await browser.waitUntil(async () => (await field("y")) === 201 && (await field("x")) === 145, {
    timeout: 60_000,
    timeoutMsg: "undo did not put the headline back",
  });
  assert.equal(await (await browser.$("[data-redo]")).isEnabled(), true);
});

test("typing into the rich text box and bolding a word", async () => {
  const { browser } = app;
  // The subtitle, chosen in the layers panel (weight normal, one coloured run).
  await editLayerTextAtEnd(browser, "Smart lists");
  await browser.keys(" fast");
  await browser.waitUntil(
    () => browser.execute(() => document.querySelector("[data-layers-panel]").textContent.includes("Smart lists that")),
    { timeout: 60_000 },
  );
  const text = await browser.execute(() => document.querySelector("[data-properties-panel] [data-rich-text]").textContent);
  assert.equal(text, "Smart lists that sort themselves fast");

  // Select "sort" (characters 17 to 21) and press B.
  await browser.execute(() => {
    const el = document.querySelector("[data-properties-panel] [data-rich-text]");
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const nodes = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
    const at = (offset) => {
      for (const n of nodes) {
        if (offset <= n.data.length) return [n, offset];
        offset -= n.data.length;
      }
      return [nodes.at(-1), nodes.at(-1).data.length];
    };
    const range = document.createRange();
    range.setStart(...at(17));
    range.setEnd(...at(21));
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  });
  const stripImage = () =>
    browser.execute(() => document.querySelector("[data-slide-strip] [data-slide-entry] img[src]")?.getAttribute("src") ?? "");
  const thumbBefore = await stripImage();
  await (await browser.$('[data-properties-panel] [data-rt="bold"]')).click();
  await browser.waitUntil(
    () =>
      browser.execute(() =>
        [...document.querySelectorAll("[data-properties-panel] [data-rich-text] span")].some(
          (s) => s.textContent === "sort" && (s.style.fontWeight === "bold" || s.style.fontWeight === "700"),
        ),
      ),
    { timeout: 60_000, timeoutMsg: "no bold span for the selected word" },
  );
  const spans = await browser.execute(() =>
    [...document.querySelectorAll("[data-properties-panel] [data-rich-text] span")].map((s) => [s.textContent, s.style.fontWeight]),
  );
  assert.deepEqual(spans, [
    ["Smart lists", "normal"],
    [" that ", "normal"],
    ["sort", "bold"],
    [" themselves fast", "normal"],
  ]);
  // The slide strip's thumbnail follows a moment after a change: the picture shows it redrawn.
  await browser.waitUntil(async () => (await stripImage()) !== thumbBefore, { timeout: 60_000, timeoutMsg: "the strip's thumbnail was never redrawn" });
  await keepScreenshot(browser, "slide-editor");
});
