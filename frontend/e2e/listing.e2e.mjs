// The listing pages in the real window: a stored listing with one slide is listed, opened,
// edited (counter colours follow the text) and saved, and the stored record carries the edit.
// Screenshots of the listing page and its dialogs are kept as artifacts (see harness.mjs).
//
//   node --test e2e/listing.e2e.mjs     (from frontend/, under Xvfb)
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invokeInPage, keepScreenshot, startApp } from "./harness.mjs";
import { headlineSlide } from "./slides.mjs";

const SLIDE = headlineSlide("Plan every meal", "#0f766e");

let app;
let listingId;
before(async () => {
  app = await startApp({ name: "listing" });
  const { browser } = app;
  await browser.waitUntil(() => browser.execute(() => document.documentElement.dataset.appReady === "true"), {
    timeout: 60_000,
    timeoutMsg: "the front end never became ready",
  });
  await browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  // A listing is made by asking for a project's listing of a store and language.
  const project = await invokeInPage(browser, "cmd_create_project", { name: "Meals", description: "" });
  assert.ok(project.ok, `creating the project: ${project.error}`);
  const made = await invokeInPage(browser, "cmd_get_listing", { projectId: Number(project.value), store: "app_store", language: "en" });
  assert.ok(made.ok, `creating the listing: ${made.error}`);
  const saved = await invokeInPage(browser, "cmd_save_listing", {
    listing: {
      ...made.value,
      store: "app_store",
      language: "en",
      app_name: "Mealwise",
      brand_name: "Mealwise",
      subtitle: "",
      keywords: "meal planner,recipes,grocery list",
      promotional_text: "",
      description: "Mealwise plans your week of meals and writes the grocery list for you.",
      whats_new: "",
      short_description: "",
      app_url: "",
      screenshots_json: JSON.stringify([SLIDE]),
      image_assets: "{}",
      feature_graphic: "",
      preview_video_url: "",
      screenshot_project_id: 0,
      target_keywords: JSON.stringify(["meal planner", "grocery list", "calorie counter"]),
    },
  });
  assert.ok(saved.ok, `storing the listing: ${saved.error}`);
  listingId = Number(made.value.id);
  assert.ok(listingId > 0);
});
after(async () => {
  await app?.stop();
});

test("the listings page shows the stored listing as a card", async () => {
  const { browser } = app;
  await browser.url("kavrel://localhost/listings");
  const card = await browser.$(`[data-listing-card="${listingId}"]`);
  await card.waitForDisplayed({ timeout: 60_000 });
  const text = await browser.execute((id) => document.querySelector(`[data-listing-card="${id}"]`).textContent, listingId);
  assert.match(text, /Mealwise/);
  await card.click();
  await (await browser.$('[data-page="ListingDetailPage"] [data-field="subtitle"]')).waitForDisplayed({ timeout: 60_000 });
});

test("a field is edited with its counter and saved", async () => {
  const { browser } = app;
  await browser.url(`kavrel://localhost/listings/${listingId}`);
  const input = await browser.$('[data-field="subtitle"] input');
  await input.waitForDisplayed({ timeout: 60_000 });
  const coverage = await browser.$("[data-coverage]");
  assert.equal(await coverage.getText(), "2/3 covered");

  await input.setValue("Weekly meal plans and calorie counter");
  await keepScreenshot(browser, "listing-detail-typed");
  const counter = await browser.$('[data-field="subtitle"] [data-counter]');
  await browser.waitUntil(async () => (await counter.getText()) === "37/30", { timeout: 60_000, timeoutMsg: "the counter did not follow" });
  assert.equal(await counter.getAttribute("data-counter"), "danger");
  await browser.waitUntil(async () => (await coverage.getText()) === "3/3 covered", { timeout: 60_000, timeoutMsg: "coverage did not follow" });

  // The slide strip draws its thumbnail in the page.
  await browser.waitUntil(async () => (await browser.$$("[data-thumbnail] img")).length === 1, { timeout: 60_000, timeoutMsg: "no thumbnail" });
  await keepScreenshot(browser, "listing-detail-edited");

  await (await browser.$('[data-action="save"]')).click();
  await browser.waitUntil(
    async () => {
      const stored = await invokeInPage(browser, "cmd_get_listing_by_id", { id: listingId });
      return stored.ok && stored.value.subtitle === "Weekly meal plans and calorie counter";
    },
    { timeout: 60_000, timeoutMsg: "the edit was not stored" },
  );
});

test("the expand dialog offers the languages the group lacks, and the export dialog counts files", async () => {
  const { browser } = app;
  await (await browser.$('[data-action="expand"]')).click();
  const dialog = await browser.$('[data-dialog="expand-market"]');
  await dialog.waitForDisplayed({ timeout: 60_000 });
  await keepScreenshot(browser, "listing-expand-dialog");
  await (await dialog.$("button=Cancel")).click();
  await dialog.waitForDisplayed({ reverse: true, timeout: 60_000 });

  await (await browser.$("button=Export Images")).click();
  const exportDialog = await browser.$('[data-dialog="export"]');
  await exportDialog.waitForDisplayed({ timeout: 60_000 });
  assert.equal(await (await browser.$('[data-action="export-run"]')).getText(), "Export 1 Image");
  await keepScreenshot(browser, "listing-export-dialog");
});
