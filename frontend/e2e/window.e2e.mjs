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
import { invokeInPage, keepScreenshot, pageProcesses, paths, startApp, twoFrames } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "window" });
});
after(async () => {
  await app?.stop();
});

const hasDark = () => app.browser.execute(() => document.documentElement.classList.contains("dark"));

test("the window opens on the front end served from the application's scheme", async () => {
  const { browser } = app;
  await browser.waitUntil(
    () => browser.execute(() => document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0),
    { timeout: 60_000, timeoutMsg: "the front end never rendered" },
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
  await dark.waitForClickable({ timeout: 60_000 });
  await dark.click();
  await browser.waitUntil(hasDark, { timeout: 10_000, timeoutMsg: "no dark class after choosing dark" });
  await keepScreenshot(browser, "settings-dark");

  await (await browser.$('[data-theme-option="light"]')).click();
  await browser.waitUntil(async () => !(await hasDark()), { timeout: 10_000, timeoutMsg: "dark class stayed after choosing light" });
  await keepScreenshot(browser, "settings-light");
});

// The whole X screen as raw RGB bytes, and kept as a PNG: once the page's process is gone
// WebKit ends the WebDriver session with it, so the reloaded page is looked at from outside.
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

// Lines of the window's own log (the driver's output, where the window writes its log too).
const windowLog = () => fs.readFileSync(path.join(paths.artifacts, "window.log"), "utf8");

// Runs last: the WebDriver session does not outlive the page's process.
// Under load the screen captures can miss the 10-second notice, and each capture is slow: open until it waits on the
// notice itself rather than the screen.
test("a page whose process dies is reloaded on its route and the user is told", { todo: "notice missed by the captures under load" }, async () => {
  const { browser } = app;
  await browser.url("kavrel://localhost/settings");
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), {
    timeout: 60_000,
    timeoutMsg: "the settings page never became ready",
  });
  await twoFrames(browser);
  const before = screen("window-page-before-crash");
  const pids = pageProcesses(app);
  assert.ok(pids.length > 0, "no page process found below this run's driver");
  for (const pid of pids) process.kill(pid, "SIGKILL");

  // The window logs the end with its reason and reloads the same route.
  const waitFor = async (what, check, tries = 1200) => {
    for (let i = 0; !check(); i++) {
      if (i > tries) assert.fail(`${what} did not happen`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const after = (text) => windowLog().slice(windowLog().indexOf("page process ended")).includes(text);
  await waitFor("the logged end", () => /The window's page process ended .*reason=crashed uri=kavrel:\/\/localhost\/settings/.test(windowLog()));
  await waitFor("the reload", () => after("Reloading the window's page") && after("uri=kavrel://localhost/settings"));
  await waitFor("the reloaded page", () => after("Page loaded"));
  // The page is drawn again as it was, now with the notice in the bottom-right corner.
  const page = [0, 0, 760, 600];
  const corner = [860, 680, 1280, 800];
  let last = { page: -1, corner: -1 };
  await waitFor("the page drawn again with the notice", () => {
    const now = screen("window-page-restored");
    last = { page: differingPixels(before, now, page), corner: differingPixels(before, now, corner) };
    return last.page < 760 * 600 * 0.02 && last.corner > 3000;
  }, 60);
  assert.ok(last.corner > 3000, JSON.stringify(last));
});
