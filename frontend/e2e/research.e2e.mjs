// A keyword scan from the research form to its report, in the real window against the
// loopback stores and the fake AI: the user types an idea, picks a second language, starts,
// watches the live view and ends on the report, whose rows are the results the database holds.
//
//   node --test e2e/research.e2e.mjs     (from frontend/, under Xvfb: npm run e2e)
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invokeInPage, keepScreenshot, startApp } from "./harness.mjs";

// Generous upper bounds for a sanitizer build on a busy machine; nothing waits this long when
// things work.
const PAGE_MS = 60_000;
const SCAN_MS = 240_000;

let app;
before(async () => {
  app = await startApp({ name: "research" });
  const { browser } = app;
  await browser.waitUntil(() => browser.execute(() => document.readyState === "complete"), { timeout: PAGE_MS });
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  await browser.url("kavrel://localhost/");
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), {
    timeout: PAGE_MS,
    timeoutMsg: "the app never became ready",
  });
});
after(async () => {
  await app?.stop();
});

const $ = (sel) => app.browser.$(sel);

const textOf = (sel) => app.browser.execute((sel) => document.querySelector(sel)?.textContent ?? "", sel);

async function clickText(selector, text) {
  const el = await app.browser.$(`${selector}*=${text}`);
  await el.waitForClickable({ timeout: PAGE_MS });
  await el.click();
}

// Clicks the button of that text inside `scope` (once it is there).
async function clickButtonIn(scope, text) {
  await app.browser.waitUntil(
    () =>
      app.browser.execute(
        (scope, text) => {
          const button = Array.from(document.querySelectorAll(`${scope} button`)).find((b) => b.textContent.trim() === text && !b.disabled);
          button?.click();
          return button !== undefined;
        },
        scope,
        text,
      ),
    { timeout: PAGE_MS, timeoutMsg: `no button "${text}" in ${scope}` },
  );
}

test("an idea scanned in two languages goes from the live view to the report of what the database holds", async () => {
  const { browser } = app;
  await (await $('[data-page="ResearchPage"]')).waitForDisplayed({ timeout: PAGE_MS });
  await keepScreenshot(browser, "research-empty");

  await (await $("[data-scan-form-toggle]")).click();
  const idea = await $("[data-scan-form] textarea");
  await idea.waitForDisplayed({ timeout: PAGE_MS });
  await idea.setValue("A sleep sounds app with white noise and rain for babies");

  // English is chosen already; add German.
  await (await $("[data-languages] button")).click();
  await clickText('[role="option"]', "German");
  await (await $("h1")).click();
  assert.match(await textOf("[data-languages] button"), /English, German/);
  await keepScreenshot(browser, "research-form-filled");

  await (await $("[data-start-scan] button")).click();
  await browser.waitUntil(async () => /\/scan\//.test(await browser.getUrl()), {
    timeout: 60_000,
    timeoutMsg: "the form never opened the scan page",
  });
  // The page of the new scan, or "/scan/live" when its id came after the form's wait (a slow
  // browser start on a busy machine): the live page follows the session's scan, the newest row.
  let scanId = Number(/\/scan\/(\d+)/.exec(await browser.getUrl())?.[1] ?? 0);
  const numberedPage = scanId > 0;
  if (!scanId) {
    await browser.waitUntil(
      async () => {
        const rows = await invokeInPage(browser, "cmd_get_scan_history", { projectId: null });
        const row = rows.ok ? rows.value.find((r) => r.app_idea.startsWith("A sleep sounds app")) : undefined;
        scanId = row?.id ?? 0;
        return scanId > 0;
      },
      { timeout: SCAN_MS, timeoutMsg: "the scan's row never appeared" },
    );
  }

  // The live view while the scan runs (a fast scan may already have finished).
  const live = await $("[data-live-view]");
  if (await live.isExisting()) {
    await browser
      .waitUntil(async () => (await browser.$$("[data-live-row]").length) > 0 || !(await live.isExisting()), { timeout: SCAN_MS, interval: 200 })
      .catch(() => {});
    if (await live.isExisting()) await keepScreenshot(browser, "scan-live");
  }

  await (await $("[data-report-view]")).waitForDisplayed({ timeout: SCAN_MS, timeoutMsg: "the report never showed" });
  await browser.waitUntil(async () => (await browser.$$("[data-report-row]").length) > 0, { timeout: PAGE_MS });
  await keepScreenshot(browser, "scan-report");

  // The report's rows are the database's results, one per keyword and language.
  const stored = await invokeInPage(browser, "cmd_get_detailed_scan", { scanId });
  assert.equal(stored.ok, true, JSON.stringify(stored));
  const groups = new Set(stored.value.map((r) => `${r.language}::${r.english_keyword}`));
  assert.ok(groups.size > 0, "the scan stored results");
  const languages = new Set(stored.value.map((r) => r.language));
  assert.deepEqual([...languages].sort(), ["de", "en"]);

  const footer = await textOf("[data-footer-count]");
  assert.match(footer, new RegExp(`of ${groups.size}$`), footer);
  const shownKeys = await browser.execute(() => Array.from(document.querySelectorAll("[data-report-row]"), (r) => r.getAttribute("data-report-row")));
  for (const key of shownKeys) assert.ok(groups.has(key), `${key} is a stored result`);
  assert.equal(shownKeys.length, Math.min(50, groups.size));
  // Only the scan's own page names its number; "/scan/live" reports whichever scan ran last.
  const title = await textOf("header h1");
  if (numberedPage) assert.match(title, new RegExp(`^#${scanId} `));
  else assert.equal(title, "Keyword Opportunity Report");

  // The competitors the scan found are in their tab at once, as when the scan is reopened.
  const competitors = await invokeInPage(browser, "cmd_get_competitor_apps", { scanId });
  assert.ok(competitors.ok && competitors.value.length > 0, JSON.stringify(competitors).slice(0, 200));
  await browser.waitUntil(async () => (await textOf('[role="tab"]:nth-child(2)')) === `Competitors${competitors.value.length}`, {
    timeout: PAGE_MS,
    timeoutMsg: "the competitors tab does not count the scan's competitors",
  });

  // A row opens its top apps.
  await (await browser.$$("[data-report-row] td:nth-child(3)"))[0].click();
  await (await $("[data-row-detail]")).waitForDisplayed({ timeout: PAGE_MS });
  await keepScreenshot(browser, "scan-report-detail");

  // Back on the research page the scan is in the history.
  await (await $('header a[aria-label="Back"]')).click();
  await (await $(`[data-scan-row="${scanId}"]`)).waitForDisplayed({ timeout: PAGE_MS });
  await keepScreenshot(browser, "research-history");

  // The same report in the light theme.
  await (await $('[data-nav="/settings"]')).click();
  const light = await $('[data-theme-option="light"]');
  await light.waitForClickable({ timeout: PAGE_MS });
  await light.click();
  await browser.waitUntil(() => browser.execute(() => !document.documentElement.classList.contains("dark")), { timeout: PAGE_MS });
  await (await $('[data-nav="/"]')).click();
  await (await $(`[data-scan-row="${scanId}"] button`)).click();
  await browser.waitUntil(async () => (await browser.$$("[data-report-row]").length) > 0, { timeout: PAGE_MS });
  await (await $("[data-report-row]")).waitForDisplayed({ timeout: PAGE_MS });
  await keepScreenshot(browser, "scan-report-light");
});

// A stop while the stores hang (the loopback stores never answer a search for a "hang-"
// keyword): the page, the database and the history all say the scan was stopped, and the
// history's Re-scan brings back the same keyword scan with every keyword. It starts as soon as
// the scan before has ended, as a user may: that scan's late ending must not end this one.
test("a scan stopped while the stores hang is shown as stopped and runs again with its keywords", async () => {
  const { browser } = app;
  await (await $('[data-nav="/"]')).click();
  await (await $('[data-page="ResearchPage"]')).waitForDisplayed({ timeout: PAGE_MS });
  if ((await (await $("[data-scan-form]")).getAttribute("data-expanded")) !== "true") await (await $("[data-scan-form-toggle]")).click();
  await (await $('[data-scan-form] [data-mode="keywords"]')).click();
  const keywords = ["hang-one", "hang-two", "hang-three", "hang-four"];
  const box = await $("[data-scan-form] textarea");
  await box.waitForDisplayed({ timeout: PAGE_MS });
  // Commas: the driver's typing drops line breaks.
  await box.setValue(keywords.join(", "));
  // One scan at a time: an earlier one (of the test before) may still be running.
  const startButton = await $("[data-start-scan] button");
  await startButton.waitForEnabled({ timeout: SCAN_MS, timeoutMsg: "an earlier scan never ended" });
  await startButton.click();

  await browser.waitUntil(async () => /\/scan\//.test(await browser.getUrl()), { timeout: PAGE_MS, timeoutMsg: "no scan page" });
  // The page of the new scan, or "/scan/live" when its id came late: then the newest row.
  let scanId = Number(/\/scan\/(\d+)/.exec(await browser.getUrl())?.[1] ?? 0);
  if (!scanId) {
    await browser.waitUntil(
      async () => {
        const rows = await invokeInPage(browser, "cmd_get_scan_history", { projectId: null });
        const row = rows.ok ? rows.value.find((r) => r.app_idea.startsWith("Custom keywords: hang-one")) : undefined;
        scanId = row?.id ?? 0;
        return scanId > 0;
      },
      { timeout: SCAN_MS, timeoutMsg: "the scan's row never appeared" },
    );
  }
  // The searches are under way (the Competitors step is the active one) and never answer.
  await browser.waitUntil(
    () => browser.execute(() => document.querySelectorAll("[data-steps] li")[1]?.getAttribute("data-step-state") === "active"),
    { timeout: SCAN_MS, timeoutMsg: "the scan never reached its store searches" },
  );
  await keepScreenshot(browser, "scan-hanging");
  await clickButtonIn("[data-live-view]", "Stop Scan");

  await browser.waitUntil(async () => (await textOf("[data-live-title]")) === "Scan Stopped", {
    timeout: SCAN_MS,
    timeoutMsg: "the page never said the scan was stopped",
  });
  await keepScreenshot(browser, "scan-stopped");
  assert.equal(await textOf("[data-scan-stopped]"), `Stopped by user. No results were kept (scan #${scanId}).`);
  assert.equal(await (await $("[data-live-view]")).getAttribute("data-status"), "stopped");
  const states = await browser.execute(() => Array.from(document.querySelectorAll("[data-steps] li"), (li) => li.getAttribute("data-step-state")));
  assert.notDeepEqual(states, ["complete", "complete", "complete", "complete", "complete"]);

  // Stopped during its searches, the scan keeps its row; without results the engine stores it
  // as "error", as every reader of the status expects, and beside it the mark that it was
  // stopped, which the history shows.
  const history = await invokeInPage(browser, "cmd_get_scan_history", { projectId: null });
  assert.equal(history.ok, true, JSON.stringify(history));
  const row = history.value.find((s) => s.id === scanId);
  assert.equal(row?.status, "error", JSON.stringify(row));
  assert.equal(row?.stopped, true, JSON.stringify(row));
  await (await $('[data-nav="/"]')).click();
  const listed = await $(`[data-scan-row="${scanId}"]`);
  await listed.waitForDisplayed({ timeout: PAGE_MS });
  assert.equal(await textOf(`[data-scan-row="${scanId}"] [data-scan-stopped]`), "Stopped");
  assert.doesNotMatch(await textOf(`[data-scan-row="${scanId}"]`), /Scanning/);
  await keepScreenshot(browser, "history-stopped");

  // A reloaded page has forgotten the stop it saw; the stored mark still says it.
  await browser.refresh();
  const relisted = await $(`[data-scan-row="${scanId}"]`);
  await relisted.waitForDisplayed({ timeout: PAGE_MS });
  assert.equal(await textOf(`[data-scan-row="${scanId}"] [data-scan-stopped]`), "Stopped");
  await keepScreenshot(browser, "history-stopped-after-reload");

  // Re-scan: the same keyword scan, every keyword, not an idea.
  await clickButtonIn(`[data-scan-row="${scanId}"]`, "Re-scan");
  await browser.waitUntil(
    () => browser.execute(() => document.querySelector('[data-scan-form] [data-mode="keywords"]')?.getAttribute("aria-checked") === "true"),
    { timeout: PAGE_MS, timeoutMsg: "Re-scan did not choose the keyword mode" },
  );
  await browser.waitUntil(async () => (await (await $("[data-scan-form] textarea")).getValue()) === keywords.join("\n"), {
    timeout: PAGE_MS,
    timeoutMsg: "Re-scan did not bring back every keyword",
  });
  await keepScreenshot(browser, "rescan-keywords");
});
