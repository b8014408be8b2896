import { afterEach, describe, expect, it } from "vitest";
import { render } from "solid-js/web";
import { createSignal } from "solid-js";
import { Select } from "./Select";
import { MultiSelect } from "./MultiSelect";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.textContent = "";
});

function mount(ui: () => Element) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  dispose = render(ui as never, host);
  return host;
}

const options = (n: number) => Array.from({ length: n }, (_, i) => ({ value: String(i + 1), label: `Option ${i + 1}` }));

describe("Select", () => {
  it("shows the option whose value equals a numeric value as text", () => {
    const host = mount(() => <Select value={5} options={options(8)} onChange={() => {}} /> as Element);
    expect(host.querySelector("button")?.textContent).toBe("Option 5");
  });

  it("shows the placeholder without a match", () => {
    const host = mount(() => <Select value="x" options={options(3)} onChange={() => {}} /> as Element);
    expect(host.querySelector("button")?.textContent).toBe("Select...");
  });

  it.each([[8, false], [9, true]])("with %i options the search box shows: %s", (n, shown) => {
    const host = mount(() => <Select value="1" options={options(n)} onChange={() => {}} /> as Element);
    host.querySelector("button")!.click();
    expect(document.querySelector('[role="listbox"] input') !== null).toBe(shown);
  });

  it("builds 13 of 120 rows when opened at the top, and picks one", () => {
    let picked = "";
    const host = mount(() => <Select value="1" options={options(120)} onChange={(v) => (picked = v)} /> as Element);
    host.querySelector("button")!.click();
    const rows = document.querySelectorAll('[role="option"]');
    expect(rows).toHaveLength(13);
    (rows[2] as HTMLButtonElement).click();
    expect(picked).toBe("3");
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });

  it("says No results when nothing matches", () => {
    const host = mount(() => <Select value="1" options={options(12)} onChange={() => {}} /> as Element);
    host.querySelector("button")!.click();
    const input = document.querySelector('[role="listbox"] input') as HTMLInputElement;
    input.value = "zzz";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    expect(document.querySelector('[role="listbox"]')?.textContent).toContain("No results");
  });

  it("closes on a press outside", () => {
    const host = mount(() => <Select value="1" options={options(3)} onChange={() => {}} /> as Element);
    host.querySelector("button")!.click();
    expect(document.querySelector('[role="listbox"]')).not.toBeNull();
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });

  it("a disabled select does not open", () => {
    const host = mount(() => <Select value="1" disabled options={options(3)} onChange={() => {}} /> as Element);
    host.querySelector("button")!.click();
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });
});

describe("MultiSelect", () => {
  it("deselect all leaves the first option", () => {
    const opts = [{ value: "en", label: "English" }, { value: "ja", label: "Japanese" }];
    const [selected, setSelected] = createSignal(["en", "ja"]);
    let last: string[] = [];
    const onChange = (v: string[]) => {
      last = v;
      setSelected(v);
    };
    const host = mount(() => <MultiSelect options={opts} selected={selected()} onChange={onChange} /> as Element);
    expect(host.querySelector("button")?.textContent).toBe("All (2)");
    host.querySelector("button")!.click();
    const link = [...document.querySelectorAll('[role="listbox"] button')].find((b) => b.textContent === "Deselect all") as HTMLButtonElement;
    link.click();
    expect(last).toEqual(["en"]);
    expect(host.querySelector("button")?.textContent).toBe("English");
  });
});
