// The window's check page (test builds only, KAVREL_TEST_PAGE=bridge-check): loaded after the
// start page's own script, it exercises the bridge once and reports each answer on the console
// (which the shell then writes to standard output) and on the page.
const root = document.getElementById("root");
const api = window.__KAVREL__;

async function bridgeCheck() {
  const list = document.createElement("ul");
  root.append(list);
  const report = (name, outcome) => {
    const line = "bridge-check " + name + " " + JSON.stringify(outcome);
    console.log(line);
    const entry = document.createElement("li");
    entry.textContent = line;
    list.append(entry);
  };
  const settle = (promise) =>
    promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  if (!api) {
    report("bridge", { ok: false, error: "no bridge" });
    return;
  }
  report("command", await settle(api.invoke("cmd_bridge_check", {})));
  report("malformed", await settle(api.ipc.post("cmd_bridge_check", "{\"a\": [1, 2")));
  const stored = await settle((async () => {
    const store = await api.store.load("settings.json", { defaults: {}, autoSave: true });
    const theme = await store.get("theme");
    await store.set("theme", theme === undefined ? "dark" : theme);
    await store.save();
    return store.get("theme");
  })());
  report("store", stored);
  // Said once the page with its answers has been drawn.
  requestAnimationFrame(() => requestAnimationFrame(() => console.log("bridge-check done")));
}

// What the tray and the window do to the page, for the checks outside.
if (api) {
  api.listen("tray-navigate", (event) => {
    console.log("bridge-check tray-navigate " + JSON.stringify(event.payload));
  });
}
document.addEventListener("visibilitychange", () => {
  console.log("bridge-check visibility " + document.visibilityState);
});
bridgeCheck();
