// Saved screenshot projects and the editor's font menu.
#include <algorithm>
#include <utility>

#include "commands/args.h"
#include "commands/screenshot_commands.h"
#include "db/database.h"
#include "image_assets/image_assets.h"
#include "json/json.h"
#include "platform/fonts.h"
#include "text/text.h"

namespace kavrel::commands {

// The lower-case form is kept beside each name, so it is worked out once per family and not in
// every comparison. For example, "Zed", ".Hidden", "arial", "Arial", "Arial" gives "arial",
// "Arial", "Zed".
std::vector<std::string> font_menu(std::vector<std::string> families) {
  struct Entry {
    std::string lower;
    std::string name;
  };
  std::vector<Entry> entries;
  entries.reserve(families.size());
  for (auto& name : families) {
    if (name.starts_with('.') || name.starts_with('#')) continue;
    // Must come before the push below, which moves `name` away.
    std::string lower = text::to_lower(name);
    entries.push_back({std::move(lower), std::move(name)});
  }
  // Names that differ only in case have equal keys and stay in the order they came in.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.lower < b.lower; });
  std::vector<std::string> menu;
  menu.reserve(entries.size());
  for (auto& entry : entries) {
    // Only neighbours are compared, so "arial", "Arial", "arial" keeps all three entries.
    if (!menu.empty() && menu.back() == entry.name) continue;
    menu.push_back(std::move(entry.name));
  }
  return menu;
}

// The std::any has to hold exactly db::ScreenshotProject: the save command takes it out with an
// any_cast to that type, which throws on any other.
std::expected<std::any, std::string> decode_screenshot_project(
    const json::Json& value, const std::vector<RepeatedKey>& repeated) {
  return decode_record<db::ScreenshotProject>(value, repeated);
}

CommandResult cmd_save_screenshot_project(CommandContext& context) {
  auto project = context.take<db::ScreenshotProject>("project");
  // Everything that can fail on the slides or the asset map fails before the row is touched.
  // The images go into the asset map the page sent (the project's own, as it loaded it);
  // a stored image keeps its id, new ones are numbered after the stored ones.
  auto stored = image_assets::prepare_for_storage(project.slides_json, project.image_assets);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Slides and asset map are replaced as a pair, because the stored slides depend on the map made
  // with them.
  project.slides_json = std::move(stored->slides);
  project.image_assets = std::move(stored->assets);
  auto id = context.db().save_screenshot_project(project);
  if (!id) return std::unexpected(std::move(id.error().message));
  return std::to_string(*id);
}

CommandResult cmd_get_screenshot_projects(CommandContext& context) {
  auto projects = context.db().get_screenshot_projects();
  if (!projects) return std::unexpected(std::move(projects.error().message));
  return db::screenshot_projects_to_json(*projects);
}

// The reverse of saving: the images are put back into the slides. The asset map stays in the reply
// as it was read, so the page can send it back on the next save and stored images keep their ids.
// If the images can't be resolved the whole command fails, with no partly filled project.
CommandResult cmd_get_screenshot_project(CommandContext& context) {
  auto project = context.db().get_screenshot_project(context.take<std::uint64_t>("id"));
  if (!project) return std::unexpected(std::move(project.error().message));
  auto resolved = image_assets::resolve_image_assets(project->slides_json, project->image_assets);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  project->slides_json = std::move(*resolved);
  return db::screenshot_project_to_json(*project);
}

CommandResult cmd_delete_screenshot_project(CommandContext& context) {
  auto deleted = context.db().delete_screenshot_project(context.take<std::uint64_t>("id"));
  if (!deleted) return std::unexpected(std::move(deleted.error().message));
  // A command answers with JSON text, so success without a value is the literal null, not an empty
  // string.
  return std::string("null");
}

CommandResult cmd_list_system_fonts(CommandContext&) {
  return json::to_compact(json::Json(font_menu(platform::installed_font_families())));
}

}  // namespace kavrel::commands
