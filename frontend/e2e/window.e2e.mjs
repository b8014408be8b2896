// The real window end to end: it opens, the front end loads from the application's scheme,
// a command goes through the bridge and back, and the theme choice switches the document's
// class. Screenshots of the window are kept as artifacts (see harness.mjs).
//
//   node --test e2e/window.e2e.mjs     (from frontend/, under Xvfb: npm run e2e)
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invokeInPage, keepScreenshot, startApp } from "./harness.mjs";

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
