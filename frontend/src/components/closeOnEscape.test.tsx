import { afterEach, describe, expect, it } from "vitest";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { Modal } from "../pages/listing/Modal";
import { TrendDialog } from "../pages/scan/TrendDialog";
import { ConfirmDialog } from "./ConfirmDialog";

let dispose: () => void = () => {};
afterEach(() => {
  dispose();
  document.body.replaceChildren();
});

const escape = () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
const dialogs = () => [...document.querySelectorAll('[aria-modal="true"]')].map((d) => d.getAttribute("aria-label"));

describe("Escape", () => {
  it("closes the dialog on top, then the one beneath, as their own close would", () => {
    const [form, setForm] = createSignal(true);
    const [confirm, setConfirm] = createSignal(false);
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <>
          <Modal open={form()} name="form" title="Form" onBackdrop={() => setForm(false)}>
            <p>body</p>
          </Modal>
          <ConfirmDialog isOpen={confirm()} title="Sure?" message="Really?" onConfirm={() => {}} onCancel={() => setConfirm(false)} />
        </>
      ),
      host,
    );
    setConfirm(true);
    expect(dialogs()).toEqual(["Form", "Sure?"]);
    escape();
    expect(dialogs()).toEqual(["Form"]);
    escape();
    expect(dialogs()).toEqual([]);
    // With nothing open, Escape does nothing.
    expect(escape()).toBe(true);
  });

  it("leaves a dialog open whose owner refuses (a dialog at work), and closes the trend overlay", () => {
    let busy = true;
    const [open, setOpen] = createSignal(true);
    const [trend, setTrend] = createSignal<{ keyword: string; language: string; points: [] } | null>({ keyword: "k", language: "en", points: [] });
    const shown = () => dialogs().map((label) => (label === "Work" ? "work" : "trend"));
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <>
          <Modal open={open()} name="work" title="Work" onEscape={() => !busy && setOpen(false)}>
            <p>working</p>
          </Modal>
          <TrendDialog data={trend()} onClose={() => setTrend(null)} />
        </>
      ),
      host,
    );
    expect(shown()).toEqual(["work", "trend"]);
    escape();
    expect(shown()).toEqual(["work"]);
    escape();
    expect(shown()).toEqual(["work"]);
    busy = false;
    escape();
    expect(shown()).toEqual([]);
  });
});
