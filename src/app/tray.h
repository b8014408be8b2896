// The tray icon with its menu, and what the tray and the window do when used.
#pragma once

#include <string_view>

#include "platform/shell.h"

namespace kavrel::app {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTrayNavigateEvent = "tray-navigate";

// The tray menu: Open Kavrel, separator, Insights, Listings, Screenshots, Settings,
// separator, Quit Kavrel.
platform::Menu tray_menu();

// The tray glyph: a white magnifying glass over five lines of text, 44 x 44 RGBA, drawn in
// the alpha channel.
platform::RgbaImage tray_icon_image();

// The whole tray icon: image (as a template), tooltip "Kavrel", menu and handlers.
platform::TrayIcon tray_icon();

// A close request hides the window and keeps it; other events change nothing.
void handle_window_event(platform::Window& window, platform::WindowEvent& event);

// Menu items open a page of the front end in the main window; "quit" ends the application
// with status 0.
void handle_menu_event(platform::App& app, const platform::MenuEvent& event);

// A left click, on release, shows and focuses the main window. The Linux tray
// (AppIndicator) reports no clicks: there the shell reports this click from an item of its
// own at the top of the tray menu ("Show Window") and from a middle click on the icon.
void handle_tray_event(platform::App& app, const platform::TrayEvent& event);

// Shows and focuses the main window, then sends it "tray-navigate" with `route`. Failures are
// ignored.
void navigate_main_window(platform::App& app, std::string_view route);

}  // namespace kavrel::app
