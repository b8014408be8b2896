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
