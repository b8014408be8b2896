// What a desktop does to the window application from outside: choose an item of its tray menu
// (through the menu the tray icon publishes on the session bus, as a tray host does) and ask
// its window to close (the window manager's close request on the X display).
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

// The tray menu published by process `pid`: item labels and their ids. Empty when the process
// publishes none (yet).
class TrayMenu {
 public:
  // `item_path`: the tray icon's object path, e.g. "/org/ayatana/NotificationItem/kavrel".
  static std::optional<TrayMenu> find(pid_t pid, const std::string& item_path);

  const std::map<std::string, int>& items() const { return items_; }
  // The labels of the menu's entries in order, "-" for a separator.
  const std::vector<std::string>& entries() const { return entries_; }
  // Clicks the item with that label; false when there is none or the call fails.
  bool click(const std::string& label) const;
  // A middle click on the tray icon (the item's secondary activation), as a tray host sends
  // it; false when the call fails.
  bool middle_click() const;

 private:
  std::string bus_name_;
  std::string item_path_;
  std::string menu_path_;
  std::map<std::string, int> items_;
  std::vector<std::string> entries_;
};

// A top-level window of the X display, found by its title and the process that owns it
// (_NET_WM_PID: tests running side by side show windows of the same title).
class XWindow {
 public:
  static std::optional<XWindow> find(const std::string& title, pid_t pid);
  bool viewable() const;
  // The window manager's close request (WM_DELETE_WINDOW).
  bool request_close() const;

 private:
  unsigned long id_ = 0;
};

}  // namespace kavrel::test
