#include "app/context.h"

#include <cstdlib>
#include <string_view>

#include "settings/settings.h"

namespace kavrel::app {

namespace {

// The start page until the full front end is built in: the application's name, the page a
// tray item asked for, and (in check mode) what the bridge answered.
constexpr std::string_view kIndexHtml = R"HTML(<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Kavrel</title>
    <style>
      html, body { margin: 0; height: 100%; }
      body {
        font-family: system-ui, sans-serif;
        color: #ecfdf5;
        background: linear-gradient(135deg, #059669, #034e38);
      }
      #root {
        height: 100%;
        display: flex;
        flex-direction: column;
        align-items: center;
        justify-content: center;
        gap: 0.75rem;
      }
      h1 { margin: 0; font-size: 4rem; letter-spacing: 0.02em; }
      .tagline { margin: 0; font-size: 1.25rem; opacity: 0.85; }
      .route { margin: 0; font-family: monospace; opacity: 0.7; }
      ul { margin: 1rem 0 0; padding: 0; list-style: none; font-family: monospace; }
    </style>
    <script type="module" src="/assets/app.js"></script>
  </head>
  <body class="font-sans">
    <div id="root"></div>
  </body>
</html>
)HTML";

constexpr std::string_view kAppJs = R"JS(const root = document.getElementById("root");

const title = document.createElement("h1");
title.textContent = "Kavrel";
const tagline = document.createElement("p");
tagline.className = "tagline";
tagline.textContent = "App Store Optimizer";
const route = document.createElement("p");
route.className = "route";
route.id = "route";
root.append(title, tagline, route);

function showRoute(path) {
  route.textContent = path === "/index.html" ? "/" : path;
}
showRoute(window.location.pathname);

const api = window.__KAVREL__;
if (api) {
  api.listen("tray-navigate", (event) => {
    if (typeof event.payload !== "string") return;
    window.history.pushState(null, "", event.payload);
    showRoute(event.payload);
  });
}

// Check mode: exercises the bridge once and reports each answer on the console and the page.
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

if (new URLSearchParams(window.location.search).has("bridge-check")) {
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
}
)JS";

}  // namespace

platform::AppContext build_app_context() {
  platform::AppContext context;
  context.product_name = "Kavrel";
  context.version = "0.1.0";
  context.identifier = std::string(settings::kAppIdentifier);

  platform::WindowConfig main;
  main.label = "main";
  main.title = "Kavrel - App Store Optimizer";
  main.url = "index.html";
  main.width = 1280;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  main.center = true;
  main.resizable = true;
  main.visible = true;
  main.focus = true;
  main.create = true;
  context.windows.push_back(std::move(main));

  // The pages talk to the shell through its message handler, which needs no connect source.
  context.content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' asset: data: blob:; "
      "connect-src 'self' https: http://localhost:* http://127.0.0.1:*";

  context.assets = {
      platform::Asset{"/assets/app.js", "text/javascript", kAppJs},
      platform::Asset{"/index.html", "text/html", kIndexHtml},
  };
  return context;
}

void apply_test_page(platform::AppContext& context) {
  const char* mode = std::getenv("KAVREL_TEST_PAGE");
  if (mode == nullptr || std::string_view(mode) != "bridge-check") return;
  for (platform::WindowConfig& window : context.windows) {
    if (window.label == "main") window.url = "index.html?bridge-check";
  }
  context.console_to_stdout = true;
}

}  // namespace kavrel::app
