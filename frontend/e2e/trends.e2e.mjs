// Marks, deltas and trend points in the real window, over two stored scans of "panda" a day
// apart, each in both stores, written into the window's own database file. Hand-worked:
// Google Play 58 -> 70 (+12, a rise), App Store 78 -> 24 (-54, a fall); "bamboo" is scored in
// the second scan only (no mark). The report of the second scan shows the rise of its best
// store (Google Play), the trend dialog one line per store, the Rank Tracker one mover per
// store with that store's history; the report of the first scan shows no mark at all.
//
//   node --test e2e/trends.e2e.mjs     (from frontend/, under Xvfb: npm run e2e)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, test } from "node:test";
import { invokeInPage, keepScreenshot, startApp } from "./harness.mjs";
import { appReady, openPage, textOf } from "./scans.mjs";

const WAIT = { timeout: 60_000 };
let app;

function seed(projectId) {
  const db = path.join(app.home, "Library/Application Support/com.kavrel.app/kavrel.db");
  const result = (scan, keyword, store, score, volume, difficulty) =>
    `(${scan}, 'en', '${keyword}', '${keyword}', ${score}, '${score > 70 ? "HIGH" : "MEDIUM"} opportunity', ` +
    `'["Panda Stickers","Bamboo Friends"]', '${store}', ${volume}, ${difficulty})`;
  const sql = `
    PRAGMA busy_timeout = 30000;
    BEGIN;
    INSERT INTO scans (id, timestamp, app_idea, chosen_languages, project_id, status, seed_keywords) VALUES
      (1, '2026-03-01 09:00:00', 'A panda sticker app', 'en', ${projectId}, 'done', 'panda'),
      (2, '2026-03-02 09:00:00', 'A panda sticker app', 'en', ${projectId}, 'done', 'panda, bamboo ,,zoo');
    INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, opportunity_score,
      score_label, top_app_titles_json, store, volume_score, difficulty_score) VALUES
      ${result(1, "panda", "Google Play", 58, 15, 11)}, ${result(1, "panda", "App Store", 78, 5, 29)},
      ${result(2, "panda", "Google Play", 70, 15, 11)}, ${result(2, "panda", "App Store", 24, 5, 29)},
      ${result(2, "bamboo", "Google Play", 40, 20, 60)};
    INSERT INTO rank_history (keyword, language, store, position, scan_id, scanned_at) VALUES
      ('panda', 'en', 'Google Play', 58, 1, '2026-03-01 09:05:00'), ('panda', 'en', 'App Store', 78, 1, '2026-03-01 09:05:00'),
      ('panda', 'en', 'Google Play', 70, 2, '2026-03-02 09:05:00'), ('panda', 'en', 'App Store', 24, 2, '2026-03-02 09:05:00'),
      ('bamboo', 'en', 'Google Play', 40, 2, '2026-03-02 09:05:00');
    COMMIT;`;
  execFileSync("sqlite3", [db], { input: sql });
}

before(async () => {
  app = await startApp({ name: "trends" });
  const { browser } = app;
  await appReady(browser);
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  const made = await invokeInPage(browser, "cmd_create_project", { name: "Panda", description: "" });
  assert.equal(made.ok, true, JSON.stringify(made));
  // The Insights page starts on project 1.
  assert.equal(made.value, 1, "the first project of a fresh database");
  seed(made.value);
  const history = await invokeInPage(browser, "cmd_get_scan_history");
  assert.deepEqual(
    history.value.map((s) => [s.id, s.result_count]),
    [
      [2, 2],
      [1, 1],
    ],
  );
}, { timeout: 300_000 });

after(async () => {
  await app?.stop();
});

const open = (route, page) => openPage(app.browser, route, page);

const text = (selector) => textOf(app.browser, selector);

/** What a report row shows: store scores, its trend mark, volume and difficulty. */
function rowFigures(key) {
  return app.browser.execute((key) => {
    const row = document.querySelector(`[data-report-row="${key}"]`);
    if (!row) return null;
    const cells = [...row.querySelectorAll(":scope > td")].map((td) => td.textContent.trim());
    const mark = row.querySelector("[data-trend-mark]");
    return {
      gp: cells[3],
      as: cells[4],
      mark: mark ? `${mark.textContent} ${mark.getAttribute("title")}` : null,
      vol: row.querySelector('[data-figure="vol"]')?.textContent,
      diff: row.querySelector('[data-figure="diff"]')?.textContent,
    };
  }, key);
}

async function reportSettled(browser) {
  await (await browser.$('[data-report-row="en::panda"]')).waitForExist(WAIT);
  await (await browser.$("[data-trend-settled]")).waitForExist(WAIT);
}

test("the report of the second scan: the best store's rise, grouped figures and the stored seeds", async () => {
  const { browser } = app;
  await open("/scan/2", "ScanPage");
  await reportSettled(browser);
  assert.deepEqual(await rowFigures("en::panda"), {
    gp: "70",
    as: "24",
    mark: "▲ Score changed by +12 vs previous scan",
    vol: "15",
    diff: "11",
  });
  assert.equal((await rowFigures("en::bamboo")).mark, null);
  await browser.waitUntil(async () => /zoo/.test(await text("[data-idea-panel]")), WAIT);
  assert.match(await text("[data-idea-panel]"), /A panda sticker app\s*pandabamboozoo/);
  await keepScreenshot(browser, "trends-report");

  await (await browser.$('[data-report-row="en::panda"] [data-trend-mark]')).click();
  const dialog = await browser.$("[data-trend-dialog]");
  await dialog.waitForExist(WAIT);
  const lines = await browser.execute(() =>
    [...document.querySelectorAll("[data-trend-line]")].map((g) => [g.getAttribute("data-trend-line"), g.querySelectorAll("circle").length]),
  );
  assert.deepEqual(lines, [
    ["Google Play", 2],
    ["App Store", 2],
  ]);
  const rows = await browser.execute(() =>
    [...document.querySelectorAll("[data-trend-rows] tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent)),
  );
  assert.deepEqual(rows, [
    ["2026-03-01", "App Store", "78", ""],
    ["2026-03-01", "Google Play", "58", ""],
    ["2026-03-02", "App Store", "24", "-54"],
    ["2026-03-02", "Google Play", "70", "+12"],
  ]);
  await keepScreenshot(browser, "trends-dialog");
});

test("the report of the first scan: no mark, and the figures of its best store", async () => {
  const { browser } = app;
  await open("/scan/1", "ScanPage");
  await reportSettled(browser);
  assert.deepEqual(await rowFigures("en::panda"), { gp: "58", as: "78", mark: null, vol: "5", diff: "29" });
  await keepScreenshot(browser, "trends-first-scan");
});

test("the Rank Tracker: one mover per store, and the chosen store's history", async () => {
  const { browser } = app;
  await open("/insights", "InsightsPage");
  await (await browser.$("//button[@role='tab'][contains(., 'Rank Tracker')]")).click();
  await (await browser.$("[data-movers] button")).waitForExist(WAIT);
  const movers = (tone) =>
    browser.execute(
      (tone) =>
        [...document.querySelectorAll(`[data-movers="${tone}"] button`)].map((b) => [
          b.querySelector("[data-mover-where]").textContent.trim(),
          b.textContent.replace(/\s+/g, ""),
        ]),
      tone,
    );
  assert.deepEqual(await movers("up"), [["English · Google Play", "pandaEnglish·GooglePlay58→70+12"]]);
  assert.deepEqual(await movers("down"), [["English · App Store", "pandaEnglish·AppStore78→24-54"]]);

  await (await browser.$('[data-movers="down"] button')).click();
  const card = await browser.$("[data-history-card]");
  await card.waitForExist(WAIT);
  const history = await text("[data-history-card]");
  assert.match(history, /"panda" — English · App Store/);
  assert.match(history, /2 data points/);
  const table = await browser.execute(() =>
    [...document.querySelectorAll("[data-history-card] tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent)),
  );
  assert.deepEqual(table, [
    ["2026-03-01 09:05", "78", ""],
    ["2026-03-02 09:05", "24", "-54"],
  ]);
  await keepScreenshot(browser, "trends-rank-tracker");
});
