// Navigation in the real window: the first-run dialog on a fresh HOME, redirects that leave no
// history entries, the tray's "tray-navigate" event moving the page, and the 404 page.
//
//   node --test e2e/navigation.e2e.mjs     (from frontend/, under Xvfb: npm run e2e)
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { keepScreenshot, startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "navigation" });
});
after(async () => {
  await app?.stop();
});

const LIMIT = { timeout: 60_000 };
const pathname = () => app.browser.execute(() => location.pathname);
const historyLength = () => app.browser.execute(() => history.length);
const pageName = () =>
  app.browser.execute(() => document.querySelector("[data-page]")?.getAttribute("data-page") ?? "");

async function waitForPath(expected) {
  await app.browser.waitUntil(async () => (await pathname()) === expected, {
    ...LIMIT,
    timeoutMsg: `the window never reached ${expected} (at ${await pathname()})`,
  });
}

test("a user not yet onboarded sees the first-run dialog", async () => {
  const { browser } = app;
  // The page's storage may outlive one HOME (WebKit keeps it per origin): start unonboarded.
  await browser.waitUntil(() => browser.execute(() => document.readyState === "complete"), LIMIT);
  await browser.execute(() => localStorage.removeItem("kavrel-onboarded"));
  await browser.url("kavrel://localhost/");
  const step = await browser.$("[data-onboarding-step]");
  await step.waitForDisplayed(LIMIT);
  assert.equal(await step.getAttribute("data-onboarding-step"), "1");
  await keepScreenshot(browser, "onboarding");
});

test("old addresses redirect without adding history entries", async () => {
  const { browser } = app;
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  // Each case: an address and where its redirects (sometimes two in a row) end.
  const cases = [
    ["/results/7", "/"],
    ["/analytics", "/insights"],
    ["/listing-builder", "/listings"],
    ["/favorites", "/"],
  ];
  for (const [from, to] of cases) {
    await browser.url(`kavrel://localhost${from}`);
    const loaded = await historyLength();
    await waitForPath(to);
    assert.equal(await historyLength(), loaded, `${from} -> ${to} added history entries`);
  }
});

test("the sidebar adds one history entry per move and Back returns", async () => {
  const { browser } = app;
  await browser.url("kavrel://localhost/");
  await waitForPath("/");
  const start = await historyLength();
  const insights = await browser.$('[data-nav="/insights"]');
  await insights.waitForClickable(LIMIT);
  await insights.click();
  await waitForPath("/insights");
  assert.equal(await historyLength(), start + 1);
  assert.equal(await insights.getAttribute("aria-current"), "page");
  await browser.back();
  await waitForPath("/");
});

test("the tray's navigate event moves the page", async () => {
  const { browser } = app;
  await browser.url("kavrel://localhost/");
  await waitForPath("/");
  await browser.waitUntil(
    () => browser.execute(() => document.documentElement.dataset.appReady === "true"),
    { ...LIMIT, timeoutMsg: "the front end never finished starting" },
  );
  // Exactly what the shell evaluates when a tray menu item is chosen.
  await browser.execute(() =>
    window.__KAVREL_IPC__.event("tray-navigate", JSON.stringify("/screenshots")),
  );
  await waitForPath("/screenshots");
  await browser.waitUntil(async () => (await pageName()) === "ScreenshotsPage", {
    ...LIMIT,
    timeoutMsg: "the screenshots page never showed",
  });
});

test("an unknown address shows the 404 page", async () => {
  const { browser } = app;
  await browser.url("kavrel://localhost/no/such/page");
  await browser.waitUntil(async () => (await pageName()) === "NotFoundPage", {
    ...LIMIT,
    timeoutMsg: "no 404 page",
  });
  await keepScreenshot(browser, "not-found");
});
