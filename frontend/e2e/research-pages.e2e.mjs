// The Insights, Compare and Competitors pages in the real window, on a database filled by
// three scans that the real engine made against the loopback stores (frontend/e2e/scans.mjs).
// Each page is kept as a screenshot, light and dark, in the artifacts folder (harness.mjs).
//
//   node --test e2e/research-pages.e2e.mjs     (from frontend/, under Xvfb: npm run e2e)
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { invokeInPage, keepScreenshot, startApp, transitionsOver } from "./harness.mjs";
import { appReady, openPage, runScan, textOf } from "./scans.mjs";

const WAIT = { timeout: 60_000 };
let app;
let scans;

before(async () => {
  app = await startApp({ name: "research-pages" });
  const { browser } = app;
  await appReady(browser);
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));

  // The pages work on the first project, which the scans go into.
  let projects = (await invokeInPage(browser, "cmd_get_projects")).value;
  if (projects.length === 0) {
    const made = await invokeInPage(browser, "cmd_create_project", { name: "Cosy Kitchen", description: "A cooking game" });
    assert.equal(made.ok, true, JSON.stringify(made));
    projects = (await invokeInPage(browser, "cmd_get_projects")).value;
  }
  const projectId = projects[0].id;
  // Both stores, then each store alone: the keywords overlap, so the comparison has every
  // kind of row and the shared keywords have a history in each store.
  scans = [
    await runScan(app, { keywords: ["panda", "restaurant", "to do list"], projectId }),
    await runScan(app, { keywords: ["panda", "restaurant", "cooking game"], store: "Google Play", projectId }),
    await runScan(app, { keywords: ["panda", "to do list", "habit tracker"], store: "App Store", projectId }),
  ];
  for (const scan of scans) assert.ok(scan.results.length > 0, "a scan stored results");
}, { timeout: 1_200_000 });

after(async () => {
  await app?.stop();
});

const open = (route, page) => openPage(app.browser, route, page);

// The view in both themes (the resolved theme is the class "dark" on <html>).
async function keepBoth(name) {
  const { browser } = app;
  const flip = () => browser.execute(() => document.documentElement.classList.toggle("dark"));
  for (let i = 0; i < 2; i++) {
    const dark = await browser.execute(() => document.documentElement.classList.contains("dark"));
    await keepScreenshot(browser, `${name}-${dark ? "dark" : "light"}`);
    await flip();
    // Controls fade between the themes' colours; the shot waits for the fade to end.
    await transitionsOver(browser);
  }
}

const text = (selector) => textOf(app.browser, selector);

test("Insights: the overview of the project's scans, then the Rank Tracker of unchanged scores", async () => {
  const { browser } = app;
  await open("/insights", "InsightsPage");
  await (await browser.$("[data-insights-overview]")).waitForExist(WAIT);
  const page = await text('[data-page="InsightsPage"]');
  assert.match(page, /3\s+Total Scans/);
  assert.match(page, /Top Keywords by Avg Score/);
  assert.match(page, /English/);
  await keepBoth("insights-overview");

  const tab = await browser.$("//button[@role='tab'][contains(., 'Rank Tracker')]");
  await tab.click();
  // The scans repeat the loopback stores' replies, so each keyword scores the same in each
  // store every time: every mover has a change of 0 and neither column lists one. (A keyword's
  // two stores are never compared with each other; trends.e2e.mjs follows real changes.)
  await browser.waitUntil(async () => /No declining keywords found\./.test(await text('[data-page="InsightsPage"]')), WAIT);
  const tracker = await text('[data-page="InsightsPage"]');
  assert.match(tracker, /Improving\s*0\s*No improving keywords found\./);
  assert.match(tracker, /Declining\s*0\s*No declining keywords found\./);
  assert.equal(await browser.$$("[data-movers] button").length, 0);
  const projectId = (await invokeInPage(browser, "cmd_get_projects")).value[0].id;
  const movers = (await invokeInPage(browser, "cmd_get_top_movers", { limit: 20, projectId })).value;
  assert.ok(movers.length > 0, "keywords scanned twice in one store are movers");
  assert.deepEqual([...new Set(movers.map((m) => m.delta))], [0], JSON.stringify(movers));
  await keepBoth("insights-rank-tracker");
});

test("Compare: the first and the last scan side by side", async () => {
  const { browser } = app;
  const [a, , c] = scans.map((s) => s.scan_id);
  await open(`/compare/${a}/${c}`, "ComparePage");
  await (await browser.$("[data-change]")).waitForExist(WAIT);
  const page = await text('[data-page="ComparePage"]');
  assert.match(page, new RegExp(`Compare #${a} vs #${c}`));
  // Scan A's Google Play rows are gone in C (App Store only); "habit tracker" is new.
  const changes = await browser.$$("[data-change]").map((row) => row.getAttribute("data-change"));
  assert.ok(changes.includes("removed"), changes.join(","));
  assert.ok(changes.includes("added"), changes.join(","));
  assert.match(await text("[data-compare-overlap]"), /Shared/);
  await keepBoth("compare");
});

test("Competitors: the apps the scans found, one opened with its store details, and a CSV export", async () => {
  const { browser } = app;
  await open("/competitors", "CompetitorsPage");
  const first = await browser.$("[data-competitor-row]");
  await first.waitForExist(WAIT);
  const onPage = await browser.$$("[data-competitor-row]").length;
  assert.ok(onPage > 0);
  // Every app of the list, not only the shown page ("1–25 of 40").
  const rows = Number((await text("[data-competitors-range]")).match(/ of (\d+)$/)?.[1]);
  assert.ok(rows >= onPage);
  await keepBoth("competitors");

  // A cell of the row (WebDriver does not click table rows themselves).
  await (await browser.$("[data-competitor-row] td:nth-child(2)")).click();
  const detail = await browser.$("[data-competitor-detail]");
  await detail.waitForExist(WAIT);
  // The detail fetch goes to the loopback store; the description arrives as text.
  await browser.waitUntil(async () => !/Fetching app details/.test(await text("[data-competitor-detail]")), WAIT);
  const shown = await text("[data-competitor-detail]");
  // The rows were reloaded before the fetching notice went; the picture is taken once they are drawn.
  assert.doesNotMatch(shown, /<[a-z][^>]*>/i, "no markup shown as text");
  await keepBoth("competitors-detail");

  const downloads = path.join(app.home, "Downloads");
  const exportButton = await browser.$("//button[contains(., 'Export CSV')]");
  await exportButton.click();
  await browser.waitUntil(() => fs.existsSync(downloads) && fs.readdirSync(downloads).some((f) => f.endsWith(".csv")), WAIT);
  const file = fs.readdirSync(downloads).find((f) => f.endsWith(".csv"));
  assert.match(file, /^competitors-\d{4}-\d{2}-\d{2}\.csv$/);
  const csv = fs.readFileSync(path.join(downloads, file), "utf8");
  assert.ok(csv.startsWith('\ufeff"Name","Store","Language","Rating"'), csv.slice(0, 80));
  assert.equal(csv.split("\n").length, rows + 1, "one line per app and the header");
});
