import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "../../shell/fake";
import { setShellBridge } from "../../shell";
import { renderAppAt, resetAppState, until } from "../../testing/app";
import { buildPublishEntries } from "./PublishDialogs";
import { expandOptimized } from "./ExpandMarketDialog";
import { SCAN_BUSY_TEXT, beginScanSession, scanSession, subscribeScanEvents } from "../../stores/scanSession";
import { fieldLimitProblem, type StoreListing } from "./listingLogic";

let shell: FakeShell;
let dispose: () => void = () => {};

function start(path: string) {
  const app = renderAppAt(path);
  dispose = app.dispose;
  return app.host;
}

const SLIDE = { name: "s", width: 1290, height: 2796, elements: [{ id: "b", type: "background", props: { fill: "#000" } }] };

function listing(over: Partial<StoreListing> = {}): StoreListing {
  return {
    id: 5,
    project_id: 0,
    store: "app_store",
    language: "en",
    app_name: "Meal Planner",
    brand_name: "Mealy",
    subtitle: "",
    keywords: "k".repeat(101),
    promotional_text: "",
    description: "Plan meals",
    whats_new: "",
    short_description: "",
    app_url: "",
    screenshots_json: "[]",
    image_assets: "{}",
    target_keywords: "not json",
    listing_group_id: 5,
    ...over,
  };
}

beforeEach(() => {
  resetAppState();
  localStorage.setItem("kavrel-onboarded", "1");
  shell = createFakeShell();
  shell.files.set("settings.json", new Map<string, unknown>([["apiBaseUrl", "http://127.0.0.1:1/v1"], ["modelName", "m"]]));
  shell.handlers.set("cmd_get_api_key", () => null);
  shell.handlers.set("cmd_get_projects", () => []);
  shell.handlers.set("cmd_detect_chrome", () => "/usr/bin/chromium");
  shell.handlers.set("cmd_get_store_credential_status", () => ({ play_store_configured: true, apple_store_configured: false }));
  shell.handlers.set("cmd_get_screenshot_projects", () => []);
  shell.handlers.set("cmd_get_listing_siblings", () => [{ id: 5, language: "en" }]);
  window.matchMedia = (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as never;
  setShellBridge(shell);
});

afterEach(() => {
  dispose();
  document.body.replaceChildren();
});

// The first page of the file pays for loading the app: a roomy limit, as the start-up tests have.
describe("listing detail page", { timeout: 60_000 }, () => {
  it("shows store counters in their colours and saves an edited field", async () => {
    let saved: StoreListing | null = null;
    shell.handlers.set("cmd_get_listing_by_id", () => listing());
    shell.handlers.set("cmd_save_listing", (a) => {
      saved = a.listing as StoreListing;
      return saved.id;
    });
    const host = start("/listings/5");
    await until(() => !!host.querySelector('[data-field="keywords"] [data-counter]'), "the fields");
    const counter = host.querySelector('[data-field="keywords"] [data-counter]')!;
    expect(counter.textContent).toBe("101/100");
    expect(counter.getAttribute("data-counter")).toBe("danger");
    expect(host.querySelector('[data-field="app_name"] [data-counter]')!.textContent).toBe("12/30");
    // A Google Play field is not offered on an App Store listing.
    expect(host.querySelector('[data-field="short_description"]')).toBeNull();

    const input = host.querySelector('[data-field="subtitle"] input') as HTMLInputElement;
    input.value = "Plan every week in minutes";
    input.dispatchEvent(new InputEvent("input", { bubbles: true }));
    expect(host.querySelector('[data-field="subtitle"] [data-counter]')!.getAttribute("data-counter")).toBe("warn");
    (host.querySelector('[data-action="save"]') as HTMLElement).click();
    await until(() => saved !== null, "the save");
    expect(saved!.subtitle).toBe("Plan every week in minutes");
    expect(saved!.keywords).toBe("k".repeat(101));
  });

  it("writes a Google Play listing's regenerated short description from the reply's subtitle", async () => {
    shell.handlers.set("cmd_get_listing_by_id", () => listing({ store: "google_play", keywords: "", target_keywords: '["meal plan"]' }));
    shell.handlers.set("cmd_generate_listing", () => ({ subtitle: "Weekly meal plans made easy" }));
    const host = start("/listings/5");
    await until(() => !!host.querySelector('[data-field="short_description"]'), "the fields");
    const regen = host.querySelector('[data-field="short_description"] button[title="Regenerate with AI"]') as HTMLButtonElement;
    regen.click();
    await until(() => (host.querySelector('[data-field="short_description"] textarea') as HTMLTextAreaElement)?.value !== "", "the reply");
    expect((host.querySelector('[data-field="short_description"] textarea') as HTMLTextAreaElement).value).toBe("Weekly meal plans made easy");
    const call = shell.calls.find((c) => c.command === "cmd_generate_listing")!;
    expect(call.args.request).toMatchObject({ keywords: ["meal plan"], field: "short_description", store: "google_play", app_name: "Mealy", tone: "professional" });
    expect(call.args.aiConfig).toEqual({ api_base_url: "http://127.0.0.1:1/v1", api_key: null, model_name: "m" });
  });

  it("treats invalid target keywords as none and has no keyword tab without a project", async () => {
    shell.handlers.set("cmd_get_listing_by_id", () => listing());
    const host = start("/listings/5");
    await until(() => !!host.querySelector('[data-card="coverage"]'), "the coverage card");
    expect(host.querySelector('[data-card="coverage"]')!.textContent).toContain("No target keywords set. Add keywords from the list below.");
    expect(host.textContent).not.toContain("Keyword Analysis");
    expect(host.querySelector('[data-card="available"]')).toBeNull();
  });
});

describe("a scan that runs is left alone", { timeout: 60_000 }, () => {
  it("the refresh of scores is disabled, saying why, and sends no second scan", async () => {
    shell.handlers.set("cmd_get_listing_by_id", () => listing({ target_keywords: '["meal plan"]' }));
    subscribeScanEvents();
    beginScanSession();
    shell.emit("scan-id", 21);
    const host = start("/listings/5");
    await until(() => !!host.querySelector('[data-card="coverage"] button'), "the coverage card");
    const refresh = [...host.querySelectorAll('[data-card="coverage"] button')].find((b) => b.textContent?.includes("Refresh scores")) as HTMLButtonElement;
    expect(refresh.disabled).toBe(true);
    expect(refresh.title).toBe(SCAN_BUSY_TEXT);
    refresh.click();
    expect(shell.calls.some((c) => c.command === "cmd_start_poc_scan")).toBe(false);
    expect(scanSession.status()).toBe("running");
    expect(scanSession.scanId()).toBe(21);
  });

  it("the optimized expansion refuses before it scans", async () => {
    subscribeScanEvents();
    beginScanSession();
    shell.emit("scan-id", 21);
    const calls: string[] = [];
    const phases: string[] = [];
    await expect(
      expandOptimized({
        sourceId: 7,
        language: "de",
        onPhase: (p) => phases.push(p),
        call: (async (command: string) => {
          calls.push(command);
          return command === "cmd_get_listing_by_id" ? listing({ id: 7 }) : null;
        }) as never,
      }),
    ).rejects.toThrow(SCAN_BUSY_TEXT);
    expect(calls).not.toContain("cmd_start_poc_scan");
    expect(phases).toEqual([]);
    expect(scanSession.status()).toBe("running");
    expect(scanSession.scanId()).toBe(21);
  });
});

describe("listings page", () => {
  it("opens the create dialog from the address with the scan's choices, then drops the keys", async () => {
    shell.handlers.set("cmd_get_all_listings", () => []);
    shell.handlers.set("cmd_get_projects", () => [{ id: 3, name: "P", description: "", created_at: "", updated_at: "" }]);
    shell.handlers.set("cmd_get_detailed_scan", () => [
      { keyword: "a", translated_keyword: "ア", language: "ja", store: "Google Play", opportunity_score: 71 },
      { keyword: "b", translated_keyword: "ビ", language: "ja", store: "Google Play", opportunity_score: 70 },
    ]);
    const host = start("/listings?create=true&projectId=3&scanId=12");
    await until(() => !!document.querySelector('[data-band="high"]'), "the keyword bands");
    expect(shell.calls.find((c) => c.command === "cmd_get_detailed_scan")!.args).toEqual({ scanId: 12 });
    expect(document.querySelector('[data-band="high"]')!.textContent).toBe("High 1");
    expect(document.querySelector('[data-band="medium"]')!.textContent).toBe("Med 1");
    expect(document.querySelector('[data-band="low"]')!.getAttribute("data-band-on")).toBe("false");
    expect(window.location.search).toBe("");
    expect(host.querySelector('[data-page="ListingsPage"]')).not.toBeNull();
  });
});

describe("publish dialog", () => {
  // jsdom has no Web Animations; the toasts only need the call to exist.
  if (typeof Element.prototype.animate !== "function") {
    Element.prototype.animate = function () {
      return {} as Animation;
    };
  }

  const cases: { name: string; reply?: unknown; failure?: string; shown: string; closes: boolean }[] = [
    {
      name: "a store's refusal closes the dialog and shows the reply's message",
      reply: { success: false, message: "Google Play: DE failed: quota" },
      shown: "Google Play: DE failed: quota",
      closes: true,
    },
    {
      name: "a failed call keeps the confirm view and says why",
      failure: "Play Store credentials not configured. Add them in Settings.",
      shown: "Publish failed: Play Store credentials not configured. Add them in Settings.",
      closes: false,
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      shell.handlers.set("cmd_get_listing_by_id", () =>
        listing({ store: "google_play", app_url: "https://play.google.com/store/apps/details?id=com.example.meals" }),
      );
      if (c.failure !== undefined) shell.failures.set("cmd_publish_to_store", c.failure);
      else shell.handlers.set("cmd_publish_to_store", () => c.reply);
      const host = start("/listings/5");
      await until(() => !!host.querySelector('[data-action="publish"]'), "the publish button");
      (host.querySelector('[data-action="publish"]')!.closest("button") as HTMLButtonElement).click();
      await until(() => !!document.querySelector('[data-action="publish-confirm"]'), "the publish dialog");
      (document.querySelector('[data-action="publish-confirm"]')!.closest("button") as HTMLButtonElement).click();
      await until(() => (document.body.textContent ?? "").includes(c.shown), "the outcome");
      const entries = shell.calls.find((call) => call.command === "cmd_publish_to_store")!.args.listings as { app_id: string; store: string }[];
      expect(entries.map((e) => [e.store, e.app_id])).toEqual([["play", "com.example.meals"]]);
      if (c.closes) await until(() => document.querySelector('[data-dialog="publish"]') === null, "the dialog closing");
      else expect(document.querySelector('[data-action="publish-confirm"]')).not.toBeNull();
    });
  }
});

describe("publish entries", () => {
  const stored: Record<number, StoreListing> = {
    1: listing({ id: 1, language: "en", keywords: "k", screenshots_json: JSON.stringify([SLIDE, SLIDE]) }),
    2: listing({ id: 2, language: "de", keywords: "k", screenshots_json: "[]" }),
    3: listing({ id: 3, language: "fr", keywords: "k", screenshots_json: JSON.stringify([SLIDE]) }),
  };
  const read = (id: number) => Promise.resolve(stored[id]);
  const drawn: string[] = [];
  const draw = (_s: unknown, w: number, h: number, _c: unknown, type = "image/png") => {
    drawn.push(`${w}x${h}:${type}`);
    return `data:${type};${w}x${h}`;
  };
  const drawForPlay = (_s: unknown, w: number, h: number) => Promise.resolve(`data:play;${w}x${h}`);

  it("sends the chosen languages in the siblings' order with one app id", async () => {
    const entries = await buildPublishEntries({
      store: "google_play",
      appId: "com.x",
      listings: [stored[1], stored[3]].map((l) => ({ id: l.id, language: l.language! })),
      includeScreenshots: true,
      sizes: ["android"],
      read,
      draw: draw as never,
      drawForPlay: drawForPlay as never,
    });
    expect(entries.map((e) => [e.language, e.app_id, e.store])).toEqual([
      ["en", "com.x", "play"],
      ["fr", "com.x", "play"],
    ]);
    // Google Play's pictures are drawn in the form it takes (no alpha, within its size limit).
    expect(entries[0].screenshots).toEqual(["data:play;2160x3840", "data:play;2160x3840"]);
    expect(entries[0].screenshot_sets).toEqual({});
  });

  it("draws App Store sets as JPEGs per display type, and sends texts only without slides or screenshots", async () => {
    drawn.length = 0;
    const entries = await buildPublishEntries({
      store: "app_store",
      appId: "123",
      listings: [{ id: 1, language: "en" }, { id: 2, language: "de" }],
      includeScreenshots: true,
      sizes: ["iphone65", "iphone69"],
      read,
      draw: draw as never,
    });
    expect(Object.keys(entries[0].screenshot_sets)).toEqual(["APP_IPHONE_65", "APP_IPHONE_67"]);
    expect(entries[0].screenshot_sets.APP_IPHONE_67).toEqual(["data:image/jpeg;1320x2868", "data:image/jpeg;1320x2868"]);
    expect(entries[1].screenshot_sets).toEqual({});
    const off = await buildPublishEntries({ store: "app_store", appId: "123", listings: [{ id: 1, language: "en" }], includeScreenshots: false, sizes: ["iphone65"], read, draw: draw as never });
    expect(off[0].screenshots).toEqual([]);
    expect(off[0].screenshot_sets).toEqual({});
  });
});

describe("publish limits", () => {
  it("refuses a field over its store's limit before anything is drawn or sent, as the back end says it", async () => {
    const long = listing({ id: 5, language: "de", short_description: "x".repeat(80) + "é".repeat(7), screenshots_json: JSON.stringify([SLIDE]) });
    let drawn = 0;
    const attempt = buildPublishEntries({
      store: "google_play",
      appId: "com.x",
      listings: [{ id: 5, language: "de" }],
      includeScreenshots: true,
      sizes: ["android"],
      read: () => Promise.resolve(long),
      drawForPlay: (() => {
        drawn++;
        return Promise.resolve("");
      }) as never,
    });
    await expect(attempt).rejects.toThrow("Short description (de) is 87 characters; Google Play allows at most 80");
    expect(drawn).toBe(0);
    // At the limit, and for a field the store has no limit for, nothing is said.
    expect(fieldLimitProblem(listing({ language: "de", short_description: "x".repeat(80) }), "google_play")).toBeNull();
    expect(fieldLimitProblem(listing({ language: "en", subtitle: "s".repeat(99) }), "google_play")).toBeNull();
    expect(fieldLimitProblem(listing({ language: "en", keywords: "k".repeat(101) }), "app_store")).toBe(
      "Keywords (en) is 101 characters; the App Store allows at most 100",
    );
  });
});

describe("optimized expansion", () => {
  it("scans the target language, creates with AI and joins the source's group", async () => {
    const calls: { command: string; args: Record<string, unknown> }[] = [];
    const phases: string[] = [];
    const source = listing({ id: 7, project_id: 4, listing_group_id: 7, app_url: "https://apps.apple.com/app/id1" });
    const created = await expandOptimized({
      sourceId: 7,
      language: "de",
      onPhase: (p) => phases.push(p),
      call: (async (command: string, args: Record<string, unknown>) => {
        calls.push({ command, args });
        if (command === "cmd_get_listing_by_id") return source;
        if (command === "cmd_start_poc_scan") return { scan_id: 9, results: [{ translated_keyword: "Essensplaner", opportunity_score: 80 }] };
        if (command === "cmd_create_listing_with_ai") return listing({ id: 11, language: "de", listing_group_id: 11, target_keywords: "[]" });
        return null;
      }) as never,
    });
    expect(phases).toEqual(["scanning", "generating"]);
    expect(calls.map((c) => c.command)).toEqual(["cmd_get_listing_by_id", "cmd_start_poc_scan", "cmd_create_listing_with_ai", "cmd_save_listing"]);
    expect(calls[1].args).toMatchObject({ languages: ["de"], maxKeywords: 10, customKeywords: null, projectId: 4, store: "App Store" });
    expect(calls[2].args.request).toMatchObject({ app_name: "Mealy", language: "de", store: "app_store", project_id: 4, screenshot_project_id: 0 });
    expect(created).toMatchObject({ id: 11, listing_group_id: 7, target_keywords: '["Essensplaner"]' });
  });
});
