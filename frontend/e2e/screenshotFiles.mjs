// Screenshot builder helpers for end-to-end tests.

// Hands a JSON text to the builder's import file input, as if the user had picked the file.
export async function importSlidesText(browser, text, fileName = "screenshots.json") {
  await browser.execute(
    (text, fileName) => {
      const input = document.querySelector('[data-file-input="screenshots-json"]');
      const transfer = new DataTransfer();
      transfer.items.add(new File([text], fileName, { type: "application/json" }));
      input.files = transfer.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
    },
    text,
    fileName,
  );
}

// Chooses the text layer whose name starts with `layerStart` in the layers panel and puts the
// caret at the end of its words in the properties panel's rich text box.
export async function editLayerTextAtEnd(browser, layerStart) {
  const row = await browser.$(`//div[@data-layer][.//span[starts-with(normalize-space(.), '${layerStart}')]]`);
  await row.click();
  const box = await browser.$("[data-properties-panel] [data-rich-text]");
  await box.waitForDisplayed({ timeout: 60_000 });
  await box.click();
  await browser.execute(() => {
    const el = document.querySelector("[data-properties-panel] [data-rich-text]");
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  });
}
