const root = document.getElementById("root");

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
