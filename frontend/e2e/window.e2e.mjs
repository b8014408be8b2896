// The real window end to end: it opens, the front end loads from the application's scheme,
// a command goes through the bridge and back, and the theme choice switches the document's
// class. Screenshots of the window are kept as artifacts (see harness.mjs).
//
//   node --test e2e/window.e2e.mjs     (from frontend/, under Xvfb: npm run e2e)
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { START_LIMIT_MS, attachSession, invokeInPage, keepScreenshot, pageProcesses, paths, startApp, twoFrames } from "./harness.mjs";

let app;
let reattached = null; // the session opened after the page's process died
before(async () => {
  app = await startApp({ name: "window" });
});
after(async () => {
  await reattached?.stop();
  await app?.stop();
});

const hasDark = () => app.browser.execute(() => document.documentElement.classList.contains("dark"));

test("the window opens on the front end served from the application's scheme", async () => {
  const { browser } = app;
  await browser.waitUntil(
    () => browser.execute(() => document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0),
    { timeout: START_LIMIT_MS, timeoutMsg: "the front end never rendered" },
  );
  // The start page opens as the route "/": the research page, not the router's 404.
  assert.equal(await browser.getUrl(), "kavrel://localhost/");
  assert.equal(await browser.getTitle(), "Kavrel");
  const text = await browser.execute(() => document.body.innerText);
  assert.ok(!text.includes("Page Not Found"), text);
  // The page's own files came from the scheme too (the style sheet applied).
  const sheets = await browser.execute(() => Array.from(document.styleSheets, (s) => s.href ?? ""));
  assert.ok(sheets.some((href) => href.startsWith("kavrel://localhost/assets/")), sheets.join(", "));
  await keepScreenshot(browser, "window-first-start");
});

test("a command goes to the back end and its answer comes back", async () => {
  const { browser } = app;
  // The log folder's size, read by the back end from the data folder (a number of bytes).
  const size = await invokeInPage(browser, "cmd_get_logs_size");
  assert.equal(size.ok, true, JSON.stringify(size));
  assert.equal(typeof size.value, "number");
  assert.ok(size.value > 0, "the window's own log lines are in the folder");
  assert.deepEqual(await invokeInPage(browser, "plugin:app|version"), { ok: true, value: "0.1.0" });
  assert.deepEqual(await invokeInPage(browser, "cmd_no_such_command"), {
    ok: false,
    error: "Command cmd_no_such_command not found",
  });
});

test("the theme choice switches the document between light and dark", async () => {
  const { browser } = app;
  // Past the first-run dialog, straight to the Settings page.
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  await browser.url("kavrel://localhost/settings");
  const dark = await browser.$('[data-theme-option="dark"]');
  await dark.waitForClickable({ timeout: START_LIMIT_MS });
  await dark.click();
  await browser.waitUntil(hasDark, { timeout: START_LIMIT_MS, timeoutMsg: "no dark class after choosing dark" });
  await keepScreenshot(browser, "settings-dark");

  await (await browser.$('[data-theme-option="light"]')).click();
  await browser.waitUntil(async () => !(await hasDark()), { timeout: START_LIMIT_MS, timeoutMsg: "dark class stayed after choosing light" });
  await keepScreenshot(browser, "settings-light");
});

test("painted without compositing, the page header has a solid ground (no blur hides the page under it)", async () => {
  const { browser } = app;
  const software = windowLog().includes("No GPU to draw with: pages are painted without compositing");
  await browser.url("kavrel://localhost/settings");
  await browser.waitUntil(() => settingsShown(browser), { timeout: START_LIMIT_MS, timeoutMsg: "the settings page never showed its form" });
  const seen = await browser.execute(() => ({
    painting: document.documentElement.dataset.painting ?? null,
    ground: getComputedStyle(document.querySelector("header.page-header")).backgroundColor,
  }));
  assert.equal(seen.painting, software ? "software" : null);
  // An opaque colour computes to rgb(r, g, b); the translucent one carries its alpha.
  assert.equal(/^rgb\(\d+, \d+, \d+\)$/.test(seen.ground), software, `header ground ${seen.ground}`);
});

// The whole X screen as raw RGB bytes, and kept as a PNG: what the window really shows, which
// after a page process died is not necessarily what the page has drawn.
function screen(name) {
  const png = path.join(paths.artifacts, `${name}.png`);
  execFileSync("import", ["-window", "root", png]);
  return execFileSync("convert", [png, "-depth", "8", "rgb:-"], { maxBuffer: 64 * 1024 * 1024 });
}

const SCREEN_WIDTH = 1280; // xvfb-run -s "-screen 0 1280x800x24"

// Pixels that differ between two screens within [x0, x1) x [y0, y1).
function differingPixels(a, b, [x0, y0, x1, y1]) {
  let n = 0;
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++) {
      const i = (y * SCREEN_WIDTH + x) * 3;
      if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) n++;
    }
  return n;
}

// The part of the screen the page's checks look at (clear of the toasts, bottom right).
const PAGE = [0, 0, 760, 600];

// The screen once `area` has stopped changing: a page fades in after it has drawn its content,
// and the window can trail the page by a few frames. Grabs until two in a row agree there, or
// the limit passes (then the last grab, for the caller's check to judge).
async function settledScreen(browser, name, area) {
  const until = Date.now() + START_LIMIT_MS;
  let last = screen(name);
  for (;;) {
    await twoFrames(browser);
    const next = screen(name);
    if (differingPixels(last, next, area) === 0 || Date.now() > until) return next;
    last = next;
  }
}

// Lines of the window's own log (the driver's output, where the window writes its log too).
const windowLog = () => fs.readFileSync(path.join(paths.artifacts, "window.log"), "utf8");

// The settings page has loaded the saved settings into its form: it looks the same each time.
const settingsShown = (browser) =>
  browser.execute(
    () =>
      document.documentElement.dataset.appReady === "true" &&
      document.querySelector('[data-field="modelName"] input')?.value === "e2e",
  );

// Runs last: the first WebDriver session does not outlive the page's process.
test("a page whose process dies is reloaded on its route and the user is told", async () => {
  const { browser } = app;
  await browser.url("kavrel://localhost/settings");
  await browser.waitUntil(() => settingsShown(browser), { timeout: START_LIMIT_MS, timeoutMsg: "the settings page never showed its form" });
  const before = await settledScreen(browser, "window-page-before-crash", PAGE);
  // A mark over the whole page that only this page load has: a window frozen on its last
  // frame keeps showing it, a page drawn again has none.
  await browser.execute(() => {
    const mark = document.createElement("div");
    mark.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:#ff00ff";
    document.body.append(mark);
  });
  await twoFrames(browser);
  const marked = screen("window-page-marked");
  const page = PAGE;
  const area = 760 * 600;
  assert.ok(differingPixels(before, marked, page) > area * 0.9, "the mark is on the screen");

  const pids = pageProcesses(app);
  assert.ok(pids.length > 0, "no page process found below this run's driver");
  for (const pid of pids) process.kill(pid, "SIGKILL");

  // The window logs the end with its reason and reloads the same route.
  const waitFor = async (what, check) => {
    const until = Date.now() + START_LIMIT_MS;
    while (!check()) {
      if (Date.now() > until) assert.fail(`${what} did not happen`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const logged = (text) => windowLog().slice(windowLog().indexOf("page process ended")).includes(text);
  await waitFor("the logged end", () => /The window's page process ended .*reason=crashed uri=kavrel:\/\/localhost\/settings/.test(windowLog()));
  await waitFor("the reload", () => logged("Reloading the window's page") && logged("uri=kavrel://localhost/settings"));

  // WebKit deleted the first session with the page; a second one looks at the reloaded page.
  reattached = await attachSession(app, { name: "window-after-crash" });
  const again = reattached.browser;
  await again.waitUntil(() => settingsShown(again), { timeout: START_LIMIT_MS, timeoutMsg: "the reloaded settings page never showed its form" });
  assert.equal(await again.getUrl(), "kavrel://localhost/settings");
  // The page took up the window's reason and raised the notice (a toast that goes after a
  // while, so its pixels are only kept as an artifact, not waited for).
  assert.equal(await again.execute(() => document.documentElement.dataset.pageRestored), "crashed");
  assert.equal(await again.execute(() => "__KAVREL_PAGE_RESTORED__" in window), false);

  // What the window shows is the new page: the mark is gone and the page looks as before.
  // The screen can trail the new page's DOM by more than two frames (with compositing, the
  // first frames of a new page process reach the window later), so look again until it shows
  // the page or the limit passes; a window frozen on its last frame never does.
  let changes;
  const until = Date.now() + START_LIMIT_MS;
  for (;;) {
    await twoFrames(again);
    const restored = screen("window-page-restored");
    changes = { fromMarked: differingPixels(marked, restored, page), fromBefore: differingPixels(before, restored, page) };
    if ((changes.fromMarked > area * 0.9 && changes.fromBefore < area * 0.02) || Date.now() > until) break;
  }
  assert.ok(changes.fromMarked > area * 0.9, `the window still shows the last frame: ${JSON.stringify(changes)}`);
  assert.ok(changes.fromBefore < area * 0.02, `the page is not drawn as before: ${JSON.stringify(changes)}`);
});
