// The store-URL dialog says what its save did: stored for the listing's language group, or,
// for a listing of no group, not stored at all.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "solid-js/web";
import { createFakeShell, type FakeShell } from "../../shell/fake";
import { setShellBridge } from "../../shell";
import { until } from "../../testing/app";
import { STORE_URL_NOT_STORED, StoreUrlDialog } from "./PublishDialogs";

const said = vi.hoisted(() => ({ plain: [] as string[], success: [] as string[], error: [] as string[] }));
vi.mock("solid-toast", () => {
  const toast = Object.assign((text: string) => said.plain.push(text), {
    success: (text: string) => said.success.push(text),
    error: (text: string) => said.error.push(text),
  });
  return { default: toast, Toaster: () => null };
});

let shell: FakeShell;
let dispose: () => void = () => {};
beforeEach(() => {
  said.plain.length = 0;
  said.success.length = 0;
  said.error.length = 0;
  shell = createFakeShell();
  setShellBridge(shell);
});
afterEach(() => {
  dispose();
  document.body.replaceChildren();
  setShellBridge(null);
});

async function saveIn(group: number): Promise<string | null> {
  let saved: string | null = null;
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <StoreUrlDialog open store="google_play" listingGroupId={group} onSaved={(url) => (saved = url)} onCancel={() => {}} />, host);
  const input = document.querySelector<HTMLInputElement>('[data-field="store-url"] input')!;
  input.value = "https://play.google.com/store/apps/details?id=com.x";
  input.dispatchEvent(new Event("input", { bubbles: true }));
  [...document.querySelectorAll<HTMLButtonElement>('[data-dialog="store-url"] button')].at(-1)!.click();
  await until(() => saved !== null, "the save");
  return saved;
}

describe("store URL dialog", () => {
  it("says saved for the group when the group's listings took it", async () => {
    shell.handlers.set("cmd_update_group_app_url", () => 3);
    expect(await saveIn(7)).toBe("https://play.google.com/store/apps/details?id=com.x");
    expect(shell.calls.find((c) => c.command === "cmd_update_group_app_url")!.args).toEqual({
      listingGroupId: 7,
      appUrl: "https://play.google.com/store/apps/details?id=com.x",
    });
    expect(said.success).toEqual(["Store URL saved for all listings in this group"]);
    expect(said.plain).toEqual([]);
  });

  it("says the address was not stored when the listing has no group", async () => {
    shell.handlers.set("cmd_update_group_app_url", () => 0);
    expect(await saveIn(0)).toBe("https://play.google.com/store/apps/details?id=com.x");
    expect(said.success).toEqual([]);
    expect(said.plain).toEqual([STORE_URL_NOT_STORED]);
  });
});
