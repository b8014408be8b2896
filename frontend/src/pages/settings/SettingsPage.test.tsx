// The Settings page in the whole application, against the in-memory shell.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import toast from "solid-toast";
import { createFakeShell, type FakeShell } from "../../shell/fake";
import { setShellBridge } from "../../shell";
import { renderAppAt, resetAppState, until } from "../../testing/app";

let shell: FakeShell;
let dispose: () => void = () => {};

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const text = () => document.body.textContent ?? "";
const calls = (command: string) => shell.calls.filter((c) => c.command === command);
const file = () => Object.fromEntries(shell.files.get("settings.json") ?? new Map());

function type(selector: string, value: string) {
  const input = $<HTMLInputElement>(`${selector} input, ${selector} textarea`);
  if (!input) throw new Error(`no input in ${selector}`);
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  return input;
}

function click(selector: string) {
  const el = $(`${selector} button`) ?? $(selector);
  if (!el) throw new Error(`nothing to click at ${selector}`);
  (el as HTMLElement).click();
}

async function chooseOption(selector: string, label: string) {
  click(selector);
  await until(() => [...document.querySelectorAll('[role="option"]')].some((o) => o.textContent === label), `option ${label}`);
  const option = [...document.querySelectorAll<HTMLElement>('[role="option"]')].find((o) => o.textContent === label);
  option?.click();
}

async function openSettings() {
  localStorage.setItem("kavrel-onboarded", "1");
  dispose = renderAppAt("/settings").dispose;
  await until(() => $('[data-settings-loaded="true"]') !== null, "the settings form");
}

// jsdom has no Web Animations; the toasts only need the call to exist.
if (typeof Element.prototype.animate !== "function") {
  Element.prototype.animate = function () {
    return {} as Animation;
  };
}

beforeEach(() => {
  resetAppState();
  shell = createFakeShell();
  shell.files.set(
    "settings.json",
    new Map<string, unknown>([
      ["apiBaseUrl", "http://127.0.0.1:9/v1"],
      ["modelName", "qwen2"],
      ["providerType", "custom"],
    ]),
  );
  shell.handlers.set("cmd_get_api_key", () => "sk-stored");
  shell.handlers.set("cmd_save_api_key", () => null);
  shell.handlers.set("cmd_get_projects", () => []);
  shell.handlers.set("cmd_detect_chrome", () => "/usr/bin/chromium");
  shell.handlers.set("cmd_list_cli_clients", () => []);
  shell.handlers.set("cmd_get_store_credential_status", () => ({
    play_store_configured: false,
    apple_store_configured: false,
    play_store_hint: null,
    apple_key_id_hint: null,
    apple_issuer_id_hint: null,
  }));
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as never;
  setShellBridge(shell);
});
afterEach(() => {
  toast.remove();
  dispose();
  document.body.textContent = "";
  setShellBridge(null);
});

describe("connection form", () => {
  it("fills the form from the settings and the keychain", async () => {
    await openSettings();
    expect($<HTMLInputElement>('[data-field="apiBaseUrl"] input')?.value).toBe("http://127.0.0.1:9/v1");
    expect($<HTMLInputElement>('[data-field="apiKey"] input')?.value).toBe("sk-stored");
    expect($<HTMLInputElement>('[data-field="modelName"] input')?.value).toBe("qwen2");
    expect($('[data-provider-select] button')?.textContent).toBe("Custom OpenAI-Compatible");
  });

  it("shows the address problem under the field and blocks Test and Save", async () => {
    await openSettings();
    type('[data-field="apiBaseUrl"]', "ftp://example.com/v1");
    expect($('[data-field-error="apiBaseUrl"]')?.textContent).toBe("URL must start with http:// or https://");
    click('[data-action="test-connection"]');
    click('[data-action="save-settings"]');
    await until(() => text().includes("Please fix the API Base URL before saving."), "the save refusal");
    expect(text()).toContain("Please fix the API Base URL first.");
    expect(calls("cmd_test_ai_connection")).toHaveLength(0);
    expect(calls("cmd_save_api_key")).toHaveLength(0);
    type('[data-field="apiBaseUrl"]', "http://localhost:11434/v1");
    expect($('[data-field-error="apiBaseUrl"]')).toBeNull();
  });

  it("tests the typed key and address before they are saved", async () => {
    shell.handlers.set("cmd_test_ai_connection", () => "Connection successful! API is reachable.");
    await openSettings();
    type('[data-field="apiKey"]', "sk-typed");
    type('[data-field="apiBaseUrl"]', "  http://127.0.0.1:4321/v1 ");
    click('[data-action="test-connection"]');
    await until(() => $('[data-connection-result="ok"]') !== null, "the test result");
    expect(calls("cmd_test_ai_connection")[0].args).toEqual({
      aiConfig: { api_base_url: "http://127.0.0.1:4321/v1", api_key: "sk-typed", model_name: "qwen2" },
    });
    expect(calls("cmd_save_api_key")).toHaveLength(0);
  });

  it("sends no key when the field is empty and prefixes a failure once", async () => {
    shell.failures.set("cmd_test_ai_connection", "API returned 401: bad key");
    await openSettings();
    type('[data-field="apiKey"]', "");
    click('[data-action="test-connection"]');
    await until(() => $('[data-connection-result="failed"]') !== null, "the failure");
    expect(calls("cmd_test_ai_connection")[0].args.aiConfig).toMatchObject({ api_key: null });
    expect($('[data-connection-result="failed"]')?.textContent).toBe("Connection failed: API returned 401: bad key");
  });

  it("switching presets replaces address and model, custom keeps them, the key stays", async () => {
    await openSettings();
    await chooseOption("[data-provider-select]", "OpenAI");
    expect($<HTMLInputElement>('[data-field="apiBaseUrl"] input')?.value).toBe("https://api.openai.com/v1");
    expect($<HTMLInputElement>('[data-field="modelName"] input')?.value).toBe("gpt-4o-mini");
    await chooseOption("[data-provider-select]", "Custom OpenAI-Compatible");
    expect($<HTMLInputElement>('[data-field="apiBaseUrl"] input')?.value).toBe("https://api.openai.com/v1");
    expect($<HTMLInputElement>('[data-field="modelName"] input')?.value).toBe("gpt-4o-mini");
    expect($<HTMLInputElement>('[data-field="apiKey"] input')?.value).toBe("sk-stored");
    expect($("[data-replicate-guide]")).toBeNull();
    await chooseOption("[data-provider-select]", "Replicate (Prepaid, from $10)");
    expect($("[data-replicate-guide]")?.textContent).toContain("Paste the token in the API Key field below");
  });

  it("refuses an empty model name", async () => {
    await openSettings();
    type('[data-field="modelName"]', "   ");
    click('[data-action="save-settings"]');
    await until(() => text().includes("Model name is required."), "the refusal");
    expect(calls("cmd_save_api_key")).toHaveLength(0);
  });

  it("saves all eight fields and says so", async () => {
    await openSettings();
    type('[data-field="apiKey"]', "sk-new");
    type('[data-field="chromePath"]', "/opt/chrome");
    type('[data-field="competitorCacheDays"]', "-3");
    click('[data-action="save-settings"]');
    await until(() => text().includes("Settings saved!"), "the success");
    expect(calls("cmd_save_api_key")[0].args).toEqual({ apiKey: "sk-new" });
    expect(file()).toMatchObject({
      apiBaseUrl: "http://127.0.0.1:9/v1",
      modelName: "qwen2",
      providerType: "custom",
      chromePath: "/opt/chrome",
      headless: true,
      cliAuthEnabled: true,
      competitorCacheDays: 1,
    });
    expect(file()).not.toHaveProperty("apiKey");
  });

  it("never says saved when the keychain refuses the key", async () => {
    shell.failures.set("cmd_save_api_key", "Failed to store in keychain: the keyring is locked");
    await openSettings();
    type('[data-field="apiKey"]', "sk-refused");
    click('[data-action="save-settings"]');
    await until(() => text().includes("Failed to save API key"), "the failure");
    expect(text()).toContain("the keyring is locked");
    expect(text()).not.toContain("Settings saved!");
    // The rest of the form still reached the file.
    expect(file().modelName).toBe("qwen2");
  });

  it("never says saved when the settings file cannot be written", async () => {
    shell.handlers.set("plugin:store|save", () => {
      throw "Permission denied";
    });
    await openSettings();
    click('[data-action="save-settings"]');
    await until(() => text().includes("Failed to save settings"), "the failure");
    expect(text()).toContain("Permission denied");
    expect(text()).not.toContain("Settings saved!");
  });
});

describe("switches", () => {
  it("headless and access control save the whole form at once, without the address check", async () => {
    await openSettings();
    type('[data-field="apiBaseUrl"]', "not a url");
    click('[data-switch="headless"] [role="switch"]');
    await until(() => file().headless === false, "headless saved");
    expect(file().apiBaseUrl).toBe("not a url");
    expect(text()).not.toContain("Settings saved!");

    expect($('[data-action="create-client"]')).not.toBeNull();
    click('[data-switch="cliAuthEnabled"] [role="switch"]');
    await until(() => file().cliAuthEnabled === false, "access control saved");
    expect($('[data-action="create-client"]')).toBeNull();
  });
});

describe("command-line clients", () => {
  const SECRET = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

  it("shows a new client's secret once, in the page only, and forgets it on Dismiss", async () => {
    const clients: unknown[] = [];
    shell.handlers.set("cmd_list_cli_clients", () => [...clients]);
    shell.handlers.set("cmd_create_cli_client", (args) => {
      clients.unshift({ id: 1, name: args.name, keychain_ref: "cli-totp-1", last_used_step: null, created_at: "2026-12-17 20:00:00" });
      return { id: 1, name: args.name, secret: SECRET, created_at: "2026-12-17 20:00:00" };
    });
    shell.handlers.set("plugin:clipboard|write_text", () => null);
    await openSettings();

    click('[data-action="create-client"]');
    await until(() => text().includes("Client name is required."), "the name refusal");
    expect(calls("cmd_create_cli_client")).toHaveLength(0);

    type('[data-field="clientName"]', "  agent one ");
    click('[data-action="create-client"]');
    await until(() => $("[data-client-secret]") !== null, "the secret box");
    expect(calls("cmd_create_cli_client")[0].args).toEqual({ name: "agent one" });
    expect($("[data-client-secret]")?.textContent).toBe(SECRET);
    expect($("[data-client-secret-box]")?.textContent).toContain("--otp");
    expect($("[data-client-secret-box]")?.textContent).toContain("KAVREL_OTP");
    await until(() => $('[data-client-row="agent one"]') !== null, "the list");
    expect($<HTMLInputElement>('[data-field="clientName"] input')?.value).toBe("");

    click("[data-client-secret-box] button");
    await until(() => text().includes("Secret copied to clipboard!"), "the copy");
    expect(calls("plugin:clipboard|write_text")[0].args).toEqual({ text: SECRET });

    // Only the secret box holds it: no toast, no stored file, no local storage.
    const box = $("[data-client-secret-box]");
    const outside = text().replace(box?.textContent ?? "", "");
    expect(outside).not.toContain(SECRET);
    expect(JSON.stringify(file())).not.toContain(SECRET);
    expect(JSON.stringify({ ...localStorage })).not.toContain(SECRET);

    click('[data-action="dismiss-secret"]');
    await until(() => $("[data-client-secret-box]") === null, "the dismissal");
    expect(text()).not.toContain(SECRET);
  });

  it("revokes after Yes, and No keeps the client", async () => {
    let clients = [{ id: 4, name: "bot", keychain_ref: "cli-totp-4", last_used_step: null, created_at: "2026-12-01 10:00:00" }];
    shell.handlers.set("cmd_list_cli_clients", () => clients);
    shell.handlers.set("cmd_revoke_cli_client", () => {
      clients = [];
      return null;
    });
    await openSettings();
    await until(() => $('[data-client-row="bot"]') !== null, "the client");
    click('[data-client-row="bot"] [title="Revoke client"]');
    click("[data-revoke-confirm] button:last-child");
    expect($("[data-revoke-confirm]")).toBeNull();
    click('[data-client-row="bot"] [title="Revoke client"]');
    click("[data-revoke-confirm] button:first-child");
    await until(() => text().includes("No clients registered yet."), "the empty list");
    expect(calls("cmd_revoke_cli_client")[0].args).toEqual({ id: 4 });
    expect(text()).toContain("Client revoked.");
  });
});

describe("store credentials", () => {
  it("sends the Apple credential with only a Key ID and shows the refusal", async () => {
    shell.failures.set("cmd_save_apple_store_credential", "Issuer ID is required");
    await openSettings();
    const save = () => $<HTMLButtonElement>('[data-action="save-credentials"] button');
    expect(save()?.disabled).toBe(true);
    type('[data-field="appleKeyId"]', "ABCDEF1234");
    expect(save()?.disabled).toBe(false);
    save()?.click();
    await until(() => text().includes("Issuer ID is required"), "the refusal");
    expect(calls("cmd_save_apple_store_credential")[0].args).toEqual({ issuerId: "", keyId: "ABCDEF1234", p8Key: "" });
    expect(calls("cmd_save_play_store_credential")).toHaveLength(0);
    // Still pending for another try.
    expect($<HTMLInputElement>('[data-field="appleKeyId"] input')?.value).toBe("ABCDEF1234");
  });

  it("uploads a service-account key, then shows its hint and removes it", async () => {
    let configured = false;
    shell.handlers.set("cmd_get_store_credential_status", () => ({
      play_store_configured: configured,
      apple_store_configured: false,
      play_store_hint: configured ? "rob***@proj.iam.gserviceaccount.com" : null,
      apple_key_id_hint: null,
      apple_issuer_id_hint: null,
    }));
    shell.handlers.set("cmd_save_play_store_credential", () => {
      configured = true;
      return null;
    });
    shell.handlers.set("cmd_delete_play_store_credential", () => {
      configured = false;
      return null;
    });
    await openSettings();
    const input = $<HTMLInputElement>('[data-file-input="play-json"]');
    const key = new File(['{"client_email":"robot@proj","private_key":"k"}'], "service.json", { type: "application/json" });
    Object.defineProperty(input, "files", { value: [key], configurable: true });
    input?.dispatchEvent(new Event("change", { bubbles: true }));
    await until(() => $('[data-pending-file="play"]')?.textContent === "service.json", "the pending file");
    click('[data-action="save-credentials"]');
    await until(() => $('[data-credential-hint="play"]') !== null, "the configured state");
    expect(calls("cmd_save_play_store_credential")[0].args).toEqual({ jsonKey: '{"client_email":"robot@proj","private_key":"k"}' });
    expect($('[data-status="play"]')?.textContent).toBe("Configured");
    expect($("[data-pending-file]")).toBeNull();
    click('[data-action="remove-play"]');
    await until(() => $('[data-status="play"]')?.textContent === "Not configured", "the removal");
    expect(text()).toContain("Play Store credential removed.");
  });
});

describe("data", () => {
  it("shows the log size, the cache count, and feedback's counter", async () => {
    shell.handlers.set("cmd_get_logs_size", () => 1536);
    shell.handlers.set("cmd_cache_size", () => 3);
    await openSettings();
    await until(() => $("[data-logs-size]")?.textContent === "Current size: 1.5 KB", "the log size");
    await until(() => $("[data-cache-count]")?.textContent === "3 keyword(s) cached", "the cache count");
    type('[data-field="feedback"]', "x".repeat(2001));
    expect($("[data-feedback-counter]")?.textContent).toBe("2001/2000");
  });

  it("reads unknown when the log size cannot be had", async () => {
    shell.failures.set("cmd_get_logs_size", "no data folder");
    await openSettings();
    await until(() => $("[data-logs-size]")?.textContent === "Current size: unknown", "unknown");
  });

  it("loads the usage once on first opening and labels the operations", async () => {
    shell.handlers.set("cmd_get_ai_usage", () => ({
      total_tokens: 2_345_678,
      summary: [
        { operation: "brainstorm", prompt_tokens: 1, completion_tokens: 1, total_tokens: 2_300_000, call_count: 12 },
        { operation: "new_thing", prompt_tokens: 1, completion_tokens: 1, total_tokens: 999, call_count: 1 },
      ],
      daily: [{ date: "2026-12-17", total_tokens: 45_678, call_count: 13 }],
    }));
    await openSettings();
    click('[data-action="toggle-usage"]');
    await until(() => $("[data-usage-total]")?.textContent === "2.3M", "the total");
    expect($('[data-usage-operation="brainstorm"]')?.textContent).toContain("Keyword Brainstorming");
    expect($('[data-usage-operation="brainstorm"]')?.textContent).toContain("12 calls");
    expect($('[data-usage-operation="new_thing"]')?.textContent).toContain("new thing");
    expect($('[data-usage-day="2026-12-17"]')?.textContent).toContain("45.7K");
    click('[data-action="toggle-usage"]');
    click('[data-action="toggle-usage"]');
    expect(calls("cmd_get_ai_usage")).toHaveLength(1);
    expect(calls("cmd_get_ai_usage")[0].args).toEqual({ days: 30 });
  });
});
