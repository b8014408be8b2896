// How fast the research page opens a long scan history and the scan page a large report, in
// the real window (the built kavrel through WebKitWebDriver, as frontend/e2e/ drives it).
//
// The database gets 1,000 scans and, for one of them, 2,000 keyword results (1,000 keywords
// in two stores) through the data import. Each run starts on another page and clicks into the
// page under test; the time is from the click to the frame after the page shows its rows
// (history: the footer counts 1,000 scans; report: 50 rows and the footer counts 1,000).
// Target: under 500 ms each. Prints one JSON line with the figures in milliseconds.
//
//   cd frontend && xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
//     ../scripts/with-keyring node ../bench/research_pages.mjs [runs]
import { invokeInPage, startApp } from "../frontend/e2e/harness.mjs";

const RUNS = Number(process.argv[2] ?? 7);
const SCANS = 1000;
const KEYWORDS = 1000;
const LIMIT_MS = 120_000;

function importDocument() {
  const scans = [];
  for (let i = 1; i <= SCANS; i++) {
    const minute = String(i % 60).padStart(2, "0");
    const hour = String(Math.floor(i / 60) % 24).padStart(2, "0");
    scans.push({
      id: i,
      timestamp: `2026-11-${String(1 + (i % 28)).padStart(2, "0")} ${hour}:${minute}:00`,
      app_idea: i === 1 ? "Bench report scan" : `Bench idea ${i}: a focus timer with ambient sounds`,
      chosen_languages: "en,de,ja",
      error_count: i % 17 === 0 ? 1 : 0,
    });
  }
  const keyword_results = [];
  for (let k = 0; k < KEYWORDS; k++) {
    for (const store of ["Google Play", "App Store"]) {
      const titles = Array.from({ length: 10 }, (_, j) => `Competitor ${k}-${j}`);
      keyword_results.push({
        scan_id: 1,
        language: ["en", "de", "ja"][k % 3],
        english_keyword: `keyword ${k}`,
        translated_keyword: `keyword ${k}`,
        opportunity_score: (k * 37 + (store === "App Store" ? 11 : 0)) % 100,
        score_label: "bench",
        top_app_titles_json: JSON.stringify(titles),
        store,
        avg_rating: 4.2,
        rating_count: 1200 + k,
        download_count: "1,000,000+",
        developer: "Bench Dev",
        category: "Productivity",
      });
    }
  }
  return JSON.stringify({ app: "Kavrel", version: 1, exported_at: "2026-12-17T00:00:00+00:00", projects: [], favorites: [], scans, keyword_results });
}

// Clicks `click` and resolves, in the page, to the milliseconds until the page under test shows
// its rows and one more frame has been drawn. (The page's policy allows no string evaluation,
// so the two readiness checks are spelled out here.)
async function timeClick(browser, click, page) {
  return browser.executeAsync(
    (click, page, done) => {
      const text = (sel) => document.querySelector(sel)?.textContent ?? "";
      const ready =
        page === "history"
          ? () => /of 1,?000 scans/.test(text("[data-history-count]"))
          : () => document.querySelectorAll("[data-report-row]").length === 50 && /of 1,?000$/.test(text("[data-footer-count]"));
      const target = document.querySelector(click);
      if (!target) return done(-1);
      const t0 = performance.now();
      target.click();
      const look = () => {
        if (ready()) requestAnimationFrame(() => done(performance.now() - t0));
        else requestAnimationFrame(look);
      };
      look();
    },
    click,
    page,
  );
}

function summary(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return { median: Math.round(sorted[Math.floor(sorted.length / 2)]), max: Math.round(sorted.at(-1)), runs: list.map(Math.round) };
}

const app = await startApp({ name: "bench-research" });
try {
  const { browser } = app;
  await browser.waitUntil(() => browser.execute(() => document.readyState === "complete"), { timeout: LIMIT_MS });
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  await browser.url("kavrel://localhost/settings");
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), { timeout: LIMIT_MS });
  const imported = await invokeInPage(browser, "cmd_import_data", { jsonData: importDocument() });
  if (!imported.ok) throw new Error(`import failed: ${imported.error}`);
  const history = await invokeInPage(browser, "cmd_get_scan_history", { projectId: null });
  const reportScan = history.value.find((s) => s.app_idea === "Bench report scan");
  if (history.value.length < SCANS || !reportScan) throw new Error("the import did not make the scans");

  const historyTimes = [];
  const reportTimes = [];
  for (let run = 0; run < RUNS; run++) {
    await browser.url("kavrel://localhost/settings");
    await browser.waitUntil(() => browser.execute(() => document.querySelector('[data-nav="/"]') !== null), { timeout: LIMIT_MS });
    historyTimes.push(
      await timeClick(browser, '[data-nav="/"]', "history"),
    );
    // Page through to the report scan's row (the oldest: last page by date).
    await browser.execute(() => {
      const search = document.querySelector('[data-history] input[type="text"]');
      search.value = "Bench report scan";
      search.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    await browser.waitUntil(() => browser.execute((id) => document.querySelector(`[data-scan-row="${id}"]`) !== null, reportScan.id), { timeout: LIMIT_MS });
    reportTimes.push(
      await timeClick(browser, `[data-scan-row="${reportScan.id}"] button`, "report"),
    );
  }
  // The back end's share: the two commands alone, as the pages call them.
  const commandTimes = async (command, args) => {
    const list = [];
    for (let run = 0; run < RUNS; run++) {
      list.push(
        await browser.executeAsync(
          (command, args, done) => {
            const t0 = performance.now();
            window.__KAVREL__.invoke(command, args).then(
              () => done(performance.now() - t0),
              () => done(-1),
            );
          },
          command,
          args,
        ),
      );
    }
    return summary(list);
  };
  const historyCommand = await commandTimes("cmd_get_scan_history", { projectId: null });
  const reportCommand = await commandTimes("cmd_get_detailed_scan", { scanId: reportScan.id });
  console.log(
    JSON.stringify({
      history_1000_scans_ms: summary(historyTimes),
      report_2000_results_ms: summary(reportTimes),
      cmd_get_scan_history_ms: historyCommand,
      cmd_get_detailed_scan_ms: reportCommand,
      target_ms: 500,
    }),
  );
} finally {
  await app.stop();
}
