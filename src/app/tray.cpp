/*
 * Draws the tray glyph, builds the tray's menu and reacts to its events and to the window's close
 * request. tray_icon() bundles image, menu and handlers for the shell, which calls the handlers
 * later. A menu id is the link between the two halves: tray_menu() gives it out,
 * handle_menu_event() looks it up in kRoutes, and navigate_main_window() sends the route found to
 * the page.
 */
#include "app/tray.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "json/json.h"
#include "logging/log.h"

namespace kavrel::app {

namespace {

constexpr std::string_view kTarget = "kavrel::app";

struct Route {
  std::string_view id;
  std::string_view route;
};

// Each id must equal that of an item in tray_menu(); an item with no entry here does nothing when
// chosen, except "quit", which is handled before the lookup.
constexpr std::array<Route, 5> kRoutes = {{
    {"open", "/"},
    {"insights", "/insights"},
    {"listings", "/listings"},
    {"screenshots", "/screenshots"},
    {"settings", "/settings"},
}};

platform::MenuItem item(std::string id, std::string text, std::string accelerator) {
  return platform::MenuItem{std::move(id), std::move(text), true, std::move(accelerator)};
}

// Asks the loop to end with status 0; when that can't be delivered, ends the process here.
void exit_app(platform::App& app) {
  if (auto asked = app.exit(0); !asked) {
    LOG_ERROR(kTarget, fmt::format("failed to exit: {}", asked.error()));
    app.cleanup_before_exit();
    app.end_process(0);
  }
}

// Coverage of one sample point by the glyph: the lens ring, the handle and five text bars.
bool glyph_covers(double x, double y) {
  constexpr double cx = 17.5, cy = 17.5;
  const double r = std::hypot(x - cx, y - cy);
  if (r >= 11.0 && r <= 14.5) return true;  // lens ring

  // Handle: a thick stroke from the ring towards the lower right corner.
  constexpr double ax = 27.0, ay = 27.0, bx = 40.5, by = 40.5;
  const double dx = bx - ax, dy = by - ay;
  // Position of the nearest point on the handle's centre line, clamped to its ends, which rounds
  // them off. For (42, 42) the raw value is 405 / 364.5 = 1.11, cut to 1; the distance to (40.5,
  // 40.5) is 2.12, so the point is covered.
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  if (std::hypot(x - (ax + t * dx), y - (ay + t * dy)) <= 2.75) return true;

  // Five short bars inside the lens, like lines of text.
  constexpr std::array<std::pair<double, double>, 5> kBars = {
      {{10.0, 24.0}, {10.0, 21.0}, {10.0, 25.0}, {10.0, 19.0}, {10.0, 23.0}}};
  for (std::size_t i = 0; i < kBars.size(); ++i) {
    // Bars are 1.8 high and start 3 apart, leaving gaps of 1.2. The limit r <= 10 keeps them clear
    // of the ring at 11 and trims corners: (10, 10.3) lies inside the first bar's box, but r is
    // 10.4 there.
    const double top = 10.3 + static_cast<double>(i) * 3.0;
    if (y >= top && y <= top + 1.8 && x >= kBars[i].first && x <= kBars[i].second && r <= 10.0) {
      return true;
    }
  }
  return false;
}

}  // namespace

platform::Menu tray_menu() {
  platform::Menu menu;
  menu.entries = {
      item("open", "Open Kavrel", "CmdOrCtrl+O"),
      platform::MenuSeparator{},
      item("insights", "Insights", "CmdOrCtrl+1"),
      item("listings", "Listings", "CmdOrCtrl+2"),
      item("screenshots", "Screenshots", "CmdOrCtrl+3"),
      item("settings", "Settings", "CmdOrCtrl+,"),
      platform::MenuSeparator{},
      item("quit", "Quit Kavrel", "CmdOrCtrl+Q"),
  };
  return menu;
}

platform::RgbaImage tray_icon_image() {
  constexpr std::uint32_t kSize = 44;
  constexpr int kSamples = 4;  // per axis, for smooth edges
  platform::RgbaImage image;
  image.width = kSize;
  image.height = kSize;
  image.rgba.assign(static_cast<std::size_t>(kSize) * kSize * 4, 0);
  for (std::uint32_t py = 0; py < kSize; ++py) {
    for (std::uint32_t px = 0; px < kSize; ++px) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid inside the pixel: offsets 0.125, 0.375,
          // 0.625 and 0.875.
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          if (glyph_covers(x, y)) ++covered;
        }
      }
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(py) * kSize + px) * 4];
      // Colour is white even where nothing is drawn; only alpha carries the shape, so edges blend
      // without a dark fringe.
      p[0] = p[1] = p[2] = 255;
      // Coverage scaled to 0..255, with half the divisor added to round to nearest: 8 of 16
      // samples give (2040 + 8) / 16 = 128, all 16 give 255.
      p[3] = static_cast<std::uint8_t>((covered * 255 + kSamples * kSamples / 2) /
                                       (kSamples * kSamples));
    }
  }
  return image;
}

platform::TrayIcon tray_icon() {
  platform::TrayIcon tray;
  tray.id = "kavrel";
  tray.icon = tray_icon_image();
  tray.icon_as_template = true;
  tray.tooltip = "Kavrel";
  tray.menu = tray_menu();
  tray.menu_on_left_click = true;
  tray.on_menu_event = handle_menu_event;
  tray.on_tray_event = handle_tray_event;
  return tray;
}

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEvent::Kind::CloseRequested) return;
  // The application lives on in the tray: closing only hides the window.
  (void)window.hide();
  // Prevented even when hiding failed, since the tray handlers look this window up again later.
  event.prevent_close();
}

void handle_menu_event(platform::App& app, const platform::MenuEvent& event) {
  if (event.id == "quit") {
    exit_app(app);
    return;
  }
  for (const Route& r : kRoutes) {
    if (r.id == event.id) {
      navigate_main_window(app, r.route);
      return;
    }
  }
}

void handle_tray_event(platform::App& app, const platform::TrayEvent& event) {
  // A press and its release arrive as separate states; acting on the release alone gives one
  // reaction per click.
  if (event.kind != platform::TrayEvent::Kind::Click ||
      event.button != platform::MouseButton::Left || event.state != platform::ButtonState::Up) {
    return;
  }
  // Unlike the menu's "open", which sends the route "/", a click sends no route, so the page stays
  // where it was.
  platform::Window* window = app.get_window(kMainWindow);
  if (window == nullptr) return;
  (void)window->show();
  (void)window->set_focus();
}

void navigate_main_window(platform::App& app, std::string_view route) {
  platform::Window* window = app.get_window(kMainWindow);
  // Without a main window the route is dropped, not kept for later. Otherwise it goes out as a
  // JSON string, quotes included, because the event's payload is JSON text.
  if (window == nullptr) return;
  (void)window->show();
  (void)window->set_focus();
  (void)app.emit(kTrayNavigateEvent, json::quote(route));
}

}  // namespace kavrel::app
