// A listing's whole way in the real window, against the loopback stores, the fake AI (which
// answers listing requests with texts built from the prompt, tests/support/fake_world) and
// the fake publishing APIs, which hold what Google's and Apple's hold: created with AI from a
// scan's report, one field edited and saved, expanded to German, then published to Google
// Play with its screenshots, and what the fake publisher received is checked. A publish that
// fails shows why. Last, the group goes to the App Store with its screenshots.
//
//   node --test e2e/listing-flow.e2e.mjs     (from frontend/, under Xvfb: npm run e2e)
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { after, before, test } from "node:test";
import { invokeInPage, keepScreenshot, startApp, twoFrames } from "./harness.mjs";
import { headlineSlide } from "./slides.mjs";
import { appReady, runScan } from "./scans.mjs";

// Upper bounds for a sanitizer build on a busy machine; nothing waits this long when things work.
const PAGE_MS = 60_000;
const WORK_MS = 180_000;
const PACKAGE = "com.e2e.pandachef";

const SLIDE = headlineSlide("Cook with pandas", "#b45309");

let app;
let scanId;
// The listing made with AI, and its German sibling.
let englishId;
let germanId;

const $ = (sel) => app.browser.$(sel);
const must = (answer, what) => {
  assert.ok(answer.ok, `${what}: ${answer.error}`);
  return answer.value;
};
const listing = async (id) => must(await invokeInPage(app.browser, "cmd_get_listing_by_id", { id }), `reading listing ${id}`);
const textOf = (sel) => app.browser.execute((sel) => document.querySelector(sel)?.textContent ?? "", sel);
const pageText = () => app.browser.execute(() => document.body.innerText);

async function waitForText(text, timeout = PAGE_MS) {
  await app.browser.waitUntil(async () => (await pageText()).includes(text), { timeout, timeoutMsg: `"${text}" never showed` });
}

async function clickWhenReady(el) {
  await el.waitForClickable({ timeout: PAGE_MS });
  await el.click();
}

// Picks `label` in the select inside `container`. The select is scrolled into view first and
// left to settle: its list closes on any scroll, as it does for a user.
async function choose(container, label) {
  const button = await $(`${container} button[aria-haspopup="listbox"]`);
  await button.scrollIntoView({ block: "center" });
  await twoFrames(app.browser);
  await clickWhenReady(button);
  await clickWhenReady(await $(`[role="option"]*=${label}`));
  await app.browser.waitUntil(async () => (await textOf(container)).includes(label), { timeout: PAGE_MS, timeoutMsg: `${label} was not chosen` });
}

// The listing id the window's address names, once it names one other than `previous`.
async function openedListing(previous = 0) {
  let id = 0;
  await app.browser.waitUntil(
    async () => {
      const match = /\/listings\/(\d+)/.exec(await app.browser.execute(() => location.pathname));
      id = match ? Number(match[1]) : 0;
      return id > 0 && id !== previous;
    },
    { timeout: WORK_MS, timeoutMsg: "no listing page opened" },
  );
  await (await $('[data-page="ListingDetailPage"] [data-field="app_name"]')).waitForDisplayed({ timeout: PAGE_MS });
  return id;
}

async function publisherLog(base = app.world.KAVREL_E2E_PUBLISHER_URL) {
  const reply = await fetch(`${base}/e2e/requests`);
  assert.ok(reply.ok);
  return reply.json();
}

before(async () => {
  app = await startApp({ name: "listing-flow" });
  const { browser } = app;
  await appReady(browser);
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));

  const projectId = must(await invokeInPage(browser, "cmd_create_project", { name: "Panda Chef", description: "" }), "creating the project");
  const scan = await runScan(app, { keywords: ["panda", "cooking game"], store: "Google Play", projectId: Number(projectId) });
  scanId = scan.scan_id;
  assert.ok(scanId > 0);
  must(
    await invokeInPage(browser, "cmd_save_screenshot_project", {
      project: { id: 0, name: "Panda shots", slides_json: JSON.stringify([SLIDE]), image_assets: "{}", thumbnail: "", created_at: "", updated_at: "" },
    }),
    "storing the screenshot set",
  );
  // A service-account key of our own making: the fake token endpoint takes any signature.
  const { privateKey } = crypto.generateKeyPairSync("rsa", {
    modulusLength: 2048,
    privateKeyEncoding: { type: "pkcs8", format: "pem" },
    publicKeyEncoding: { type: "spki", format: "pem" },
  });
  const key = {
    type: "service_account",
    client_email: "publisher@e2e.iam.gserviceaccount.com",
    private_key: privateKey,
    token_uri: `${app.world.KAVREL_E2E_PUBLISHER_URL}/token`,
  };
  must(await invokeInPage(browser, "cmd_save_play_store_credential", { jsonKey: JSON.stringify(key) }), "storing the Play key");
});
after(async () => {
  if (app) await invokeInPage(app.browser, "cmd_delete_play_store_credential").catch(() => undefined);
  await app?.stop();
});

test("a listing is created with AI from a scan's report, keeping the scan's keywords and the chosen screenshots", async () => {
  const { browser } = app;
  await browser.url(`kavrel://localhost/scan/${scanId}`);
  await clickWhenReady(await $("button*=Create Listing"));
  const dialog = await $('[data-dialog="create-listing"]');
  await dialog.waitForDisplayed({ timeout: PAGE_MS });
  // The scan narrows the choices to what it covered: Google Play in English, its keywords kept.
  await (await $("[data-scan-keywords]")).waitForDisplayed({ timeout: PAGE_MS });
  assert.match(await textOf('[data-field="store"]'), /Google Play/);
  assert.match(await textOf('[data-field="language"]'), /English/);

  await (await $('[data-field="brand"] input')).setValue("Panda Chef");
  await clickWhenReady(await $("button*=More options"));
  await choose('[data-field="screenshot-set"]', "Panda shots");
  await keepScreenshot(browser, "listing-flow-create-dialog");
  await clickWhenReady(await $('[data-action="create-with-ai"]'));

  englishId = await openedListing();
  const made = await listing(englishId);
  assert.equal(made.store, "google_play");
  assert.equal(made.language, "en");
  assert.equal(made.app_name, "Panda Chef");
  assert.match(made.short_description, /^Fun /);
  assert.match(made.description, /Panda Chef is the place for /);
  assert.ok(JSON.parse(made.target_keywords).includes("panda"), made.target_keywords);
  // The set's slides come with their texts written for this listing.
  assert.equal(JSON.parse(made.screenshots_json)[0].elements[1].props.content, "EN Headline 1");
  await browser.waitUntil(async () => (await browser.$$("[data-thumbnail] img")).length === 1, { timeout: PAGE_MS, timeoutMsg: "no thumbnail" });
  await keepScreenshot(browser, "listing-flow-created");
});

test("a field is edited and saved", async () => {
  const { browser } = app;
  const input = await $('[data-field="short_description"] input, [data-field="short_description"] textarea');
  await input.waitForDisplayed({ timeout: PAGE_MS });
  await input.setValue("Cute panda cooking game with easy recipes");
  await clickWhenReady(await $('[data-action="save"]'));
  await browser.waitUntil(async () => (await listing(englishId)).short_description === "Cute panda cooking game with easy recipes", {
    timeout: PAGE_MS,
    timeoutMsg: "the edit was not stored",
  });
});

test("the listing is expanded to German in its group, texts and slides translated", async () => {
  const { browser } = app;
  await clickWhenReady(await $('[data-action="expand"]'));
  const dialog = await $('[data-dialog="expand-market"]');
  await dialog.waitForDisplayed({ timeout: PAGE_MS });
  await choose('[data-field="target-language"]', "German");
  await clickWhenReady(await $('[data-action="expand-start"]'));

  germanId = await openedListing(englishId);
  const [english, german] = [await listing(englishId), await listing(germanId)];
  assert.equal(german.language, "de");
  assert.equal(german.store, "google_play");
  assert.equal(german.listing_group_id, english.listing_group_id);
  assert.equal(german.short_description, "DE Cute panda cooking game with easy recipes");
  assert.match(german.description, /^DE Panda Chef is the place for /);
  assert.equal(JSON.parse(german.screenshots_json)[0].elements[1].props.content, "DE Headline 1");
  // Both languages stand in the page's language bar.
  await waitForText("DE");
  await keepScreenshot(browser, "listing-flow-german");
});

test("publishing asks for the store address once, then sends both languages with screenshots in one edit", async () => {
  const { browser } = app;
  await clickWhenReady(await $('[data-action="publish"]'));
  const address = await $('[data-dialog="store-url"]');
  await address.waitForDisplayed({ timeout: PAGE_MS });
  await (await $('[data-field="store-url"] input')).setValue(`https://play.google.com/store/apps/details?id=${PACKAGE}`);
  await keepScreenshot(browser, "listing-flow-store-url");
  await clickWhenReady(await $("button*=Save & Publish"));

  const publish = await $('[data-dialog="publish"]');
  await publish.waitForDisplayed({ timeout: PAGE_MS });
  for (const language of ["de", "en"]) assert.equal(await (await $(`[data-publish-language="${language}"]`)).isSelected(), true);
  assert.equal(await (await $("[data-include-screenshots]")).isSelected(), true);
  await keepScreenshot(browser, "listing-flow-publish-dialog");
  await clickWhenReady(await $('[data-action="publish-confirm"]'));
  await waitForText("Published to Google Play: DE, EN", WORK_MS);
  await publish.waitForDisplayed({ reverse: true, timeout: PAGE_MS });
  await keepScreenshot(browser, "listing-flow-published");

  // The address went to every listing of the group.
  for (const id of [englishId, germanId]) assert.equal((await listing(id)).app_url, `https://play.google.com/store/apps/details?id=${PACKAGE}`);

  const log = await publisherLog();
  const edit = `/androidpublisher/v3/applications/${PACKAGE}/edits`;
  assert.deepEqual(
    log.filter((r) => !r.path.startsWith("/upload/")).map((r) => `${r.method} ${r.path}`),
    [
      "POST /token",
      `POST ${edit}`,
      `PUT ${edit}/edit-1/listings/de-DE`,
      `DELETE ${edit}/edit-1/listings/de-DE/phoneScreenshots`,
      `PUT ${edit}/edit-1/listings/en-US`,
      `DELETE ${edit}/edit-1/listings/en-US/phoneScreenshots`,
      `POST ${edit}/edit-1:commit`,
    ],
  );
  const written = Object.fromEntries(log.filter((r) => r.method === "PUT").map((r) => [r.path.split("/").pop(), r.json]));
  assert.equal(written["en-US"].title, "Panda Chef");
  assert.equal(written["en-US"].shortDescription, "Cute panda cooking game with easy recipes");
  assert.equal(written["de-DE"].shortDescription, "DE Cute panda cooking game with easy recipes");
  const uploads = log.filter((r) => r.path.startsWith("/upload/"));
  assert.deepEqual(
    uploads.map((r) => r.path),
    [`/upload${edit}/edit-1/listings/de-DE/phoneScreenshots`, `/upload${edit}/edit-1/listings/en-US/phoneScreenshots`],
  );
  for (const upload of uploads) {
    // What Google takes: a media upload of an RGB PNG without alpha, within 8 MB.
    assert.equal(upload.query, "uploadType=media");
    assert.equal(upload.contentType, "image/png");
    assert.equal(upload.pngColorType, 2);
    assert.ok(upload.bytes > 10_000, `a drawn slide, not ${upload.bytes} bytes`);
    assert.ok(upload.bytes <= 8_000_000, `${upload.bytes} bytes`);
  }
});

test("a publish that fails says why and leaves the dialog open to try again", async () => {
  const { browser } = app;
  must(await invokeInPage(browser, "cmd_delete_play_store_credential"), "removing the Play key");
  const before = (await publisherLog()).length;
  await clickWhenReady(await $('[data-action="publish"]'));
  const publish = await $('[data-dialog="publish"]');
  await publish.waitForDisplayed({ timeout: PAGE_MS });
  await clickWhenReady(await $("[data-include-screenshots]"));
  await clickWhenReady(await $('[data-action="publish-confirm"]'));
  await waitForText("Play Store credentials not configured", WORK_MS);
  await keepScreenshot(browser, "listing-flow-publish-failed");
  assert.equal(await publish.isDisplayed(), true);
  assert.equal((await publisherLog()).length, before);
});

test("the group goes to the App Store with its screenshots, each one committed with its checksum", async () => {
  const { browser } = app;
  const { privateKey } = crypto.generateKeyPairSync("ec", {
    namedCurve: "P-256",
    privateKeyEncoding: { type: "pkcs8", format: "pem" },
    publicKeyEncoding: { type: "spki", format: "pem" },
  });
  must(
    await invokeInPage(browser, "cmd_save_apple_store_credential", { issuerId: "issuer-e2e", keyId: "KEYE2E", p8Key: privateKey }),
    "storing the App Store key",
  );
  // A French App Store listing joins the group; publishing from it sends the group to Apple.
  const french = must(
    await invokeInPage(browser, "cmd_expand_to_market_quick", {
      sourceListingId: englishId,
      targetStore: "app_store",
      targetLanguage: "fr",
      aiConfig: { api_base_url: app.world.KAVREL_E2E_AI_URL, api_key: null, model_name: "e2e" },
    }),
    "adding an App Store listing",
  );
  must(
    await invokeInPage(browser, "cmd_save_listing", { listing: { ...french, app_url: "https://apps.apple.com/app/panda-chef/id123" } }),
    "giving it the App Store address",
  );
  await browser.url(`kavrel://localhost/listings/${french.id}`);
  await waitForText("App Store · FR");
  await clickWhenReady(await $('[data-action="publish"]'));
  const publish = await $('[data-dialog="publish"]');
  await publish.waitForDisplayed({ timeout: PAGE_MS });
  await clickWhenReady(await $('[data-action="publish-confirm"]'));
  await waitForText("Published to App Store: DE, EN, FR", WORK_MS);
  await keepScreenshot(browser, "listing-flow-published-app-store");

  const log = await publisherLog(app.world.KAVREL_E2E_APP_STORE_URL);
  const sets = log.filter((r) => r.method === "POST" && r.path === "/v1/appScreenshotSets").map((r) => r.json.data.attributes.screenshotDisplayType);
  assert.deepEqual(sets.sort(), ["APP_IPHONE_65", "APP_IPHONE_65", "APP_IPHONE_65", "APP_IPHONE_67", "APP_IPHONE_67", "APP_IPHONE_67"]);
  const commits = log.filter((r) => r.method === "PATCH" && r.path.startsWith("/v1/appScreenshots/"));
  assert.equal(commits.length, 6);
  for (const commit of commits) assert.match(commit.json.data.attributes.sourceFileChecksum, /^[0-9a-f]{32}$/);
  // Every image was waited for until App Store Connect had processed it.
  assert.ok(log.some((r) => r.method === "GET" && r.path.startsWith("/v1/appScreenshots/")));
  const versions = log.find((r) => r.path === "/v1/apps/123/appStoreVersions");
  assert.match(versions.query, /^filter\[appVersionState\]=/);
});
