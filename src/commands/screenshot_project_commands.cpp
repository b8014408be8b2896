// Saved screenshot projects and the editor's font menu.
#include <algorithm>
#include <utility>

#include "commands/screenshot_commands.h"
#include "json/json.h"
#include "platform/fonts.h"
#include "text/text.h"

namespace kavrel::commands {

std::vector<std::string> font_menu(std::vector<std::string> families) {
  struct Entry {
    std::string lower;
    std::string name;
  };
  std::vector<Entry> entries;
  entries.reserve(families.size());
  for (auto& name : families) {
    if (name.starts_with('.') || name.starts_with('#')) continue;
    std::string lower = text::to_lower(name);
    entries.push_back({std::move(lower), std::move(name)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.lower < b.lower; });
  std::vector<std::string> menu;
  menu.reserve(entries.size());
  for (auto& entry : entries) {
    if (!menu.empty() && menu.back() == entry.name) continue;
    menu.push_back(std::move(entry.name));
  }
  return menu;
}

CommandResult cmd_list_system_fonts(CommandContext&) {
  return json::to_compact(json::Json(font_menu(platform::installed_font_families())));
}

}  // namespace kavrel::commands
