// The Settings page in the real window, against the real back end, the real Secret Service
// of scripts/test and the fake AI endpoint: the AI key and model survive a reload, Test
// Connection reaches the fake, a service-account key goes into the keychain and out again,
// a command-line client's secret drives `kavrel list-scans` with access control on, and a
// backup goes out and comes back. Screenshots are kept in the artifacts folder.
//
//   node --test e2e/settings.e2e.mjs     (from frontend/, under Xvfb and a keyring)
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { keepScreenshot as keepRawScreenshot, paths, startApp, transitionsOver } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ name: "settings" });
  await app.browser.execute(() => localStorage.setItem("kavrel-onboarded", "1"));
  await openSettings();
});
after(async () => {
  await app?.stop();
});

const WAIT = { timeout: 60_000 };
const dataDir = () => path.join(app.home, "Library/Application Support/com.kavrel.app");

async function openSettings() {
  const { browser } = app;
  await browser.url("kavrel://localhost/settings");
  await browser.waitUntil(
    () => browser.execute(() => document.querySelector('[data-settings-loaded="true"]') !== null),
    { ...WAIT, timeoutMsg: "the settings form never loaded" },
  );
}

const $ = (selector) => app.browser.$(selector);

// A screenshot once the colour transitions are over and the page has painted its last change.
async function keepScreenshot(browser, name) {
  await transitionsOver(browser);
  return keepRawScreenshot(browser, name);
}

async function inputOf(selector) {
  const input = await $(`${selector} input, ${selector} textarea`);
  await input.waitForExist(WAIT);
  return input;
}

async function typeInto(selector, text) {
  const input = await inputOf(selector);
  await input.scrollIntoView({ block: "center" });
  await input.clearValue();
  await input.setValue(text);
}

async function clickAction(name) {
  const button = await $(`[data-action="${name}"] button`);
  await button.scrollIntoView({ block: "center" });
  await button.waitForClickable(WAIT);
  await button.click();
}

const bodyText = () => app.browser.execute(() => document.body.textContent);

// The text of an element wherever it is scrolled to (WebDriver's own text is that of what
// is on screen, and most of this page is below the fold).
async function textOf(selector) {
  await (await $(selector)).waitForExist(WAIT);
  return app.browser.execute((s) => document.querySelector(s)?.textContent?.trim() ?? "", selector);
}

async function waitForText(text) {
  await app.browser.waitUntil(async () => (await bodyText()).includes(text), {
    ...WAIT,
    timeoutMsg: `"${text}" never appeared`,
  });
}

// Hands a file to a hidden file input the way the user's file picker would.
async function chooseFile(inputName, file) {
  const input = await $(`[data-file-input="${inputName}"]`);
  await input.waitForExist(WAIT);
  await app.browser.execute(
    (name, fileName, content) => {
      const el = document.querySelector(`[data-file-input="${name}"]`);
      const transfer = new DataTransfer();
      transfer.items.add(new File([content], fileName));
      el.files = transfer.files;
      el.dispatchEvent(new Event("change", { bubbles: true }));
    },
    inputName,
    path.basename(file),
    fs.readFileSync(file, "utf8"),
  );
}

// RFC 6238: HMAC-SHA-1 over the 30-second step, six digits.
function base32Decode(text) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const ch of text.replace(/=+$/, "").toUpperCase()) {
    const v = alphabet.indexOf(ch);
    assert.ok(v >= 0, `not Base32: ${ch}`);
    bits += v.toString(2).padStart(5, "0");
  }
  const bytes = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(parseInt(bits.slice(i, i + 8), 2));
  return Buffer.from(bytes);
}

function totp(secret, now = Date.now()) {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(now / 1000 / 30)));
  const mac = crypto.createHmac("sha1", base32Decode(secret)).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  const value = (mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000;
  return String(value).padStart(6, "0");
}

function runCli(args, extraEnv = {}) {
  const env = { ...process.env, ...app.world, HOME: app.home, NO_COLOR: "1", ASAN_OPTIONS: "detect_leaks=0", ...extraEnv };
  delete env.KAVREL_OTP;
  if (extraEnv.KAVREL_OTP) env.KAVREL_OTP = extraEnv.KAVREL_OTP;
  return spawnSync(paths.kavrel, args, { env, encoding: "utf8", timeout: 120_000 });
}

test("the page shows both columns with the back end's answers", async () => {
  await app.browser.waitUntil(
    () => app.browser.execute(() => !document.querySelector("[data-logs-size]")?.textContent?.includes("...")),
    { ...WAIT, timeoutMsg: "the log size never arrived" },
  );
  assert.match(await textOf("[data-logs-size]"), /^Current size: \d+(\.\d)? (B|KB|MB)$/);
  assert.equal(await textOf("[data-app-version]"), "v0.1.0");
  await keepScreenshot(app.browser, "settings-page");
});

test("an AI key and model are saved, and a reload shows them", async () => {
  await typeInto('[data-field="apiKey"]', "sk-e2e-0123456789");
  await typeInto('[data-field="modelName"]', "e2e-model");
  await clickAction("save-settings");
  await waitForText("Settings saved!");
  await keepScreenshot(app.browser, "settings-saved");

  const file = JSON.parse(fs.readFileSync(path.join(dataDir(), "settings.json"), "utf8"));
  assert.equal(file.modelName, "e2e-model");
  assert.equal(file.apiKey, undefined, "the key stays out of settings.json");
  assert.ok(!JSON.stringify(file).includes("sk-e2e-0123456789"));

  await app.browser.refresh();
  await openSettings();
  assert.equal(await (await inputOf('[data-field="apiKey"]')).getValue(), "sk-e2e-0123456789");
  assert.equal(await (await inputOf('[data-field="modelName"]')).getValue(), "e2e-model");
});

test("Test Connection reaches the fake AI, and a closed port fails", async () => {
  await clickAction("test-connection");
  assert.match(await textOf('[data-connection-result="ok"]'), /Connection successful/);
  await keepScreenshot(app.browser, "settings-connection-ok");

  const good = await (await inputOf('[data-field="apiBaseUrl"]')).getValue();
  await typeInto('[data-field="apiBaseUrl"]', "ftp://127.0.0.1/v1");
  assert.equal(await textOf('[data-field-error="apiBaseUrl"]'), "URL must start with http:// or https://");
  await keepScreenshot(app.browser, "settings-url-error");

  await typeInto('[data-field="apiBaseUrl"]', "http://127.0.0.1:9/v1");
  await clickAction("test-connection");
  assert.match(await textOf('[data-connection-result="failed"]'), /^Connection failed: /);
  await typeInto('[data-field="apiBaseUrl"]', good);
});

test("a service-account key goes into the keychain and is removed again", async () => {
  const keyFile = path.join(app.home, "service-account.json");
  fs.writeFileSync(
    keyFile,
    JSON.stringify({
      type: "service_account",
      client_email: "publisher@kavrel-e2e.iam.gserviceaccount.com",
      private_key: "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n",
    }),
    { mode: 0o600 },
  );
  await chooseFile("play-json", keyFile);
  assert.equal(await textOf('[data-pending-file="play"]'), "service-account.json");
  await clickAction("save-credentials");
  await waitForText("Credentials saved to keychain.");
  const status = await $('[data-status="play"][data-ok="true"]');
  await status.waitForExist(WAIT);
  const hint = await textOf('[data-credential-hint="play"]');
  assert.match(hint, /^p\*+@.*\.iam\.gserviceaccount\.com$/, "the address, masked");
  await (await $('[data-settings-card="store-credentials"]')).scrollIntoView({ block: "start" });
  await keepScreenshot(app.browser, "settings-play-configured");

  await clickAction("remove-play");
  await waitForText("Play Store credential removed.");
  await (await $('[data-status="play"][data-ok="false"]')).waitForExist(WAIT);
});

test("a new command-line client's secret runs list-scans with access control on", async () => {
  // Access control is on by default; nothing may run without a client's code.
  const refused = runCli(["list-scans"]);
  assert.equal(refused.status, 1, refused.stderr);

  await typeInto('[data-field="clientName"]', "e2e agent");
  await clickAction("create-client");
  const secret = await textOf("[data-client-secret]");
  assert.match(secret, /^[A-Z2-7]{32}$/);
  await (await $('[data-client-row="e2e agent"]')).waitForExist(WAIT);
  await (await $('[data-settings-card="cli-access"]')).scrollIntoView({ block: "start" });
  await keepScreenshot(app.browser, "settings-client-secret");

  // The secret is in the page alone: not in the settings file, the database or the logs.
  for (const name of fs.readdirSync(dataDir(), { recursive: true })) {
    const file = path.join(dataDir(), name);
    if (!fs.statSync(file).isFile()) continue;
    assert.ok(!fs.readFileSync(file).includes(secret), `${name} holds the secret`);
  }

  const listed = runCli(["--otp", totp(secret), "list-scans"]);
  assert.equal(listed.status, 0, listed.stderr);
  assert.ok(Array.isArray(JSON.parse(listed.stdout)), listed.stdout);
  const wrong = runCli(["--otp", totp(secret, Date.now() + 3_600_000), "list-scans"]);
  assert.equal(wrong.status, 1, "a code of another hour is refused");

  await clickAction("dismiss-secret");
  await app.browser.waitUntil(() => app.browser.execute(() => document.querySelector("[data-client-secret]") === null), WAIT);
  assert.ok(!(await bodyText()).includes(secret));
  // Gone for good: a reload lists the client but never its secret.
  await app.browser.refresh();
  await openSettings();
  await (await $('[data-client-row="e2e agent"]')).waitForExist(WAIT);
  assert.ok(!(await bodyText()).includes(secret));
});

test("a backup is exported and imported back", async () => {
  await typeInto('[data-field="projectName"]', "E2E Backup Project");
  await clickAction("create-project");
  await waitForText("Project created.");
  await app.browser.waitUntil(async () => (await textOf("[data-project-list]")).includes("E2E Backup Project"), WAIT);

  await clickAction("export-data");
  await waitForText("Data exported successfully!");
  const downloads = path.join(app.home, "Downloads");
  const name = fs.readdirSync(downloads).find((f) => /^kavrel-backup-\d{4}-\d{2}-\d{2}\.json$/.test(f));
  assert.ok(name, `no backup in ${fs.readdirSync(downloads).join(", ")}`);
  const backup = path.join(downloads, name);
  const exported = JSON.parse(fs.readFileSync(backup, "utf8"));
  assert.ok(exported.projects.some((p) => p.name === "E2E Backup Project"));

  // Delete the project, then bring it back from the file.
  const row = await app.browser.execute(() => {
    const rows = [...document.querySelectorAll("[data-project-row]")];
    return rows.find((r) => r.textContent.includes("E2E Backup Project"))?.getAttribute("data-project-row") ?? null;
  });
  assert.ok(row);
  await (await $(`[data-project-row="${row}"] [title="Delete project"]`)).click();
  await (await $(`[data-project-row="${row}"] [data-delete-confirm] button`)).click();
  await waitForText("Project deleted.");
  await app.browser.waitUntil(async () => !(await textOf("[data-project-list]")).includes("E2E Backup Project"), WAIT);

  await chooseFile("import", backup);
  const dialog = await $('[role="alertdialog"]');
  await dialog.waitForExist(WAIT);
  assert.match(await textOf('[role="alertdialog"]'), /This will import new data alongside existing data\./);
  await keepScreenshot(app.browser, "settings-import-confirm");
  const confirm = await dialog.$("button=Import Data");
  await confirm.click();
  await waitForText("Imported ");
  await app.browser.waitUntil(async () => (await textOf("[data-project-list]")).includes("E2E Backup Project"), {
    ...WAIT,
    timeoutMsg: "the imported project never came back",
  });
  const usage = await $('[data-action="toggle-usage"]');
  await usage.scrollIntoView({ block: "center" });
  await usage.click();
  assert.match(await textOf("[data-usage-panel]"), /tokens used \(last 30 days\)/);
  await (await $('[data-settings-card="cache"]')).scrollIntoView({ block: "start" });
  await keepScreenshot(app.browser, "settings-data");
});

test("the light theme looks right too", async () => {
  await (await $('[data-theme-option="light"]')).scrollIntoView({ block: "center" });
  await (await $('[data-theme-option="light"]')).click();
  await app.browser.execute(() => document.querySelector("main")?.scrollTo(0, 0));
  await keepScreenshot(app.browser, "settings-page-light");
  await (await $('[data-theme-option="dark"]')).click();
});
