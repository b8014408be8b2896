// Screenshot projects in the real window: the template sets page (its lazy thumbnails timed),
// a project made from a set, a headline edited and autosaved, the page reloaded, and every
// slide exported as PNG files at all device sizes.
//
//   node --test e2e/screenshots.e2e.mjs     (from frontend/, under Xvfb)
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { invokeInPage, keepScreenshot, paths, startApp, twoFrames } from "./harness.mjs";
import { editLayerTextAtEnd } from "./screenshotFiles.mjs";

const SIZES = ["1242x2208", "1170x2532", "1206x2622", "1284x2778", "1320x2868", "2048x2732", "2064x2752", "2160x3840"];

let app;
let projectId = 0;
before(async () => {
  app = await startApp({ name: "screenshots" });
  const { browser } = app;
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), {
    timeout: 60_000,
    timeoutMsg: "the front end never became ready",
  });
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
});
after(async () => {
  await app?.stop();
});

const readyCards = () => app.browser.execute(() => document.querySelectorAll('[data-set-card][data-thumbs-ready="true"]').length);

test("the sets page draws its thumbnails as cards come into view", async () => {
  const { browser } = app;
  const started = Date.now();
  await browser.url("kavrel://localhost/screenshot-sets");
  await (await browser.$('[data-page="ScreenshotSetsPage"]')).waitForDisplayed({ timeout: 60_000 });
  const subtitle = await browser.execute(() => document.querySelector('[data-page="ScreenshotSetsPage"] header p')?.textContent);
  assert.equal(subtitle, "86 sets across 20 categories. Pick one to start.");
  assert.equal(await browser.execute(() => document.querySelectorAll("[data-set-card]").length), 86);
  await browser.waitUntil(async () => (await readyCards()) > 0, { timeout: 60_000, timeoutMsg: "no thumbnails drawn" });
  const firstMs = Date.now() - started;
  const drawnAtTop = await readyCards();
  await keepScreenshot(browser, "screenshot-sets");
  assert.ok(drawnAtTop < 86, `cards far below the fold stay undrawn until scrolled to (${drawnAtTop})`);
  // Scroll through the page; every card gets its thumbnails.
  // (Wheel turns, as a user scrolls: scrolling by script made the driver lose the page.)
  // Each turn waits for the page to draw the scrolled view, so every card passes through it.
  for (let i = 0; i < 600 && (await readyCards()) < 86; i++) {
    await browser.action("wheel").scroll({ x: 700, y: 400, deltaX: 0, deltaY: 400, duration: 50 }).perform();
    await twoFrames(browser);
  }
  // The last cards scrolled into view may still be drawing.
  await browser.waitUntil(async () => (await readyCards()) === 86, { timeout: 60_000, timeoutMsg: "not every card drew its thumbnails" });
  assert.equal(await readyCards(), 86, "not every card drew its thumbnails");
  const allMs = Date.now() - started;
  fs.mkdirSync(paths.artifacts, { recursive: true });
  fs.writeFileSync(path.join(paths.artifacts, "screenshot-sets-timing.json"), JSON.stringify({ firstThumbnailsMs: firstMs, allThumbnailsMs: allMs, cardsDrawnBeforeScrolling: drawnAtTop }) + "\n");
  await keepScreenshot(browser, "screenshot-sets-bottom");
  console.log(`sets page: first thumbnails after ${firstMs} ms, all 86 cards after ${allMs} ms (scrolling through)`);
});

test("a project made from a set opens in the builder, and an edit is autosaved and kept", async () => {
  const { browser } = app;
  for (let i = 0; i < 60; i++) await browser.action("wheel").scroll({ x: 700, y: 400, deltaX: 0, deltaY: -2000, duration: 20 }).perform();
  await (await browser.$('[data-set-card="FitLife"]')).click();
  await browser.waitUntil(
    () => browser.execute(() => Number(document.querySelector('[data-page="ScreenshotBuilderPage"][data-loaded="true"]')?.dataset.projectId ?? 0) > 0),
    { timeout: 60_000, timeoutMsg: "the builder did not open the new project" },
  );
  projectId = await browser.execute(() => Number(document.querySelector('[data-page="ScreenshotBuilderPage"]').dataset.projectId));
  assert.match(await browser.getUrl(), new RegExp(`/screenshot-builder/${projectId}$`));
  assert.equal(await (await browser.$("[data-project-name]")).getValue(), "FitLife");
  const stored = await invokeInPage(browser, "cmd_get_screenshot_project", { id: projectId });
  assert.ok(stored.ok, stored.error);
  assert.equal(JSON.parse(stored.value.slides_json).length, 5);

  // Choose the headline in the layers panel and add a word at its end.
  await (await browser.$("[data-slide-canvas]")).waitForDisplayed({ timeout: 30_000 });
  await editLayerTextAtEnd(browser, "Your workouts");
  await browser.keys(" today");
  // Saved 2 s after the last edit, with no button pressed.
  await browser.waitUntil(
    async () => {
      const reply = await invokeInPage(browser, "cmd_get_screenshot_project", { id: projectId });
      return reply.ok && reply.value.slides_json.includes("Your workouts, made simple today");
    },
    { timeout: 30_000, interval: 500, timeoutMsg: "the edit was never autosaved" },
  );
  await keepScreenshot(browser, "screenshot-builder-edited");

});

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.toString("latin1", 1, 4), "PNG", `${file} is not a PNG`);
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

function findExports(dir, out = []) {
  if (!fs.existsSync(dir)) return out;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) findExports(full, out);
    else if (/^slide-\d+.*\.png$/.test(entry.name)) out.push(full);
  }
  return out;
}

test("every slide is exported at every device size", async () => {
  const { browser } = app;
  await (await browser.$('[data-action="export"]')).click();
  const select = await browser.$("[data-export-size]");
  await select.waitForDisplayed({ timeout: 60_000 });
  await select.selectByAttribute("value", "all");
  await browser.waitUntil(async () => (await (await browser.$("[data-export-run]")).getText()) === "Export 40 Images", { timeout: 60_000 });
  await keepScreenshot(browser, "screenshot-export-dialog");
  await (await browser.$("[data-export-run]")).click();
  // Each image takes seconds on a busy machine: the export may run as long as it keeps
  // saving files, and fails only when no new file comes for the hang limit.
  let saved = 0;
  let closed = false;
  while (!closed) {
    await browser.waitUntil(
      async () => {
        closed = await browser.execute(() => document.querySelector("[data-export-dialog]") === null);
        const now = findExports(app.home).length;
        if (now <= saved && !closed) return false;
        saved = now;
        return true;
      },
      { timeout: 120_000, timeoutMsg: `the export stopped after ${saved} files` },
    );
  }
  const files = findExports(app.home);
  assert.equal(files.length, 40, files.join("\n"));
  const byName = new Map(files.map((f) => [path.basename(f), f]));
  for (let slide = 1; slide <= 5; slide++) {
    for (const size of SIZES) {
      const file = byName.get(`slide-${slide}-${size}.png`);
      assert.ok(file, `slide-${slide}-${size}.png missing`);
      assert.equal(pngSize(file), size);
    }
  }
});

test("the project reopened from the list keeps the edit", async () => {
  const { browser } = app;
  // Back to the list (the page is left, its editor dropped) and the project opened again from the store.
  await (await browser.$('[data-page="ScreenshotBuilderPage"] header a[aria-label="Back"]')).click();
  const card = await browser.$(`[data-project-card="${projectId}"]`);
  await card.waitForDisplayed({ timeout: 30_000 });
  assert.equal(await browser.execute((id) => document.querySelector(`[data-project-card="${id}"] img`) !== null, projectId), true);
  await keepScreenshot(browser, "screenshots-list");
  await card.click();
  await browser.waitUntil(
    () => browser.execute(() => document.querySelector('[data-page="ScreenshotBuilderPage"][data-loaded="true"]') !== null),
    { timeout: 60_000, timeoutMsg: "the reopened project did not load" },
  );
  // The layers panel shows the start of each text; the whole text is in the properties panel.
  const row = await browser.$(`//div[@data-layer][.//span[starts-with(normalize-space(.), 'Your workouts')]]`);
  await row.waitForDisplayed({ timeout: 30_000 });
  await row.click();
  const box = await browser.$("[data-properties-panel] [data-rich-text]");
  await box.waitForDisplayed({ timeout: 60_000 });
  assert.equal(await box.getText(), "Your workouts, made simple today");
  // All five slides are back in the strip, each with its drawn thumbnail.
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("[data-slide-strip] [data-slide-entry] img").length === 5), {
    timeout: 30_000,
    timeoutMsg: "the slide strip did not show the five slides",
  });
  await keepScreenshot(browser, "screenshot-builder-reopened");
});
