// Scans made by the real engine in the running window, against the loopback stores and the
// fake AI endpoint of the harness: the data the research pages are looked at with.
//
//   const scan = await runScan(app, { keywords: ["panda"], store: "Google Play", projectId });

import { invokeInPage } from "./harness.mjs";

// A scan under the sanitizer build on a busy machine takes a while; only an upper bound.
const SCAN_LIMIT_MS = 300_000;

// The harness's invokeInPage with a bound that fits a whole scan; a failure throws.
export async function invokeLong(browser, command, args = {}, timeout = SCAN_LIMIT_MS) {
  const answer = await invokeInPage(browser, command, args, { timeout, interval: 250 });
  if (!answer.ok) throw new Error(`${command} failed: ${answer.error}`);
  return answer.value;
}

/** Runs one keyword scan with the user's own keywords (no AI brainstorm) and returns its outcome. */
export function runScan(app, { keywords, languages = ["en"], store, projectId, idea = "A cosy cooking game" }) {
  const args = {
    idea,
    languages,
    aiConfig: { api_base_url: app.world.KAVREL_E2E_AI_URL, api_key: null, model_name: "e2e" },
    maxKeywords: keywords.length,
    customKeywords: keywords,
    chromePath: null,
    headless: true,
    projectId,
  };
  if (store) args.store = store;
  return invokeLong(app.browser, "cmd_start_poc_scan", args);
}

/** Waits until the window's front end has started (theme, settings, listeners). */
export async function appReady(browser) {
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), {
    timeout: 120_000,
    timeoutMsg: "the front end never became ready",
  });
}

/** Opens `route` in the window and waits until its page `page` is there. */
export async function openPage(browser, route, page) {
  await browser.url(`kavrel://localhost${route}`);
  await appReady(browser);
  await (await browser.$(`[data-page="${page}"]`)).waitForExist({ timeout: 60_000 });
}

/** The text content of what `selector` finds ("" for nothing): WebDriver's visible text leaves
 *  out text cut with an ellipsis. */
export function textOf(browser, selector) {
  return browser.execute((s) => document.querySelector(s)?.textContent ?? "", selector);
}
