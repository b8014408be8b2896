// The listing and screenshot-project runners: one or two database operations each, the
// records printed as stored (JSON-holding columns as JSON strings, not nested).
#include "cli/cli.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "json/json.h"
#include "settings/settings.h"

namespace kavrel::cli {

namespace {

std::string deleted_document(std::int64_t id) {
  json::Json out = json::Json::object();
  out["deleted"] = id;
  return json::to_compact(out);
}

}  // namespace

RunResult run_list_listings(std::optional<std::int64_t> project_id) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  std::vector<db::StoreListing> listings;
  if (!project_id) {
    auto all = database->get_all_listings();
    if (!all) return std::unexpected(all.error().message);
    listings = std::move(*all);
  } else if (auto id = row_id(*project_id)) {
    auto of_project = database->get_project_listings(*id);
    if (!of_project) return std::unexpected(of_project.error().message);
    listings = std::move(*of_project);
  }
  return write_result(db::store_listings_to_pretty_json(listings));
}

RunResult run_update_listing(const UpdateListing& args) {
  // Slides that are not JSON would be stored and fail only at export or publishing ("" stays
  // "no slides", as export reads it).
  if (args.screenshots_json && !args.screenshots_json->empty()) {
    if (auto slides = json::parse(*args.screenshots_json); !slides)
      return std::unexpected("Invalid slides JSON: " + slides.error());
  }
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  const auto id = row_id(args.id);
  if (!id) return std::unexpected(db::Error::no_rows().message);
  auto listing = database->get_listing_by_id(*id);
  if (!listing) return std::unexpected(listing.error().message);
  auto replace = [](std::string& field, const std::optional<std::string>& value) {
    if (value) field = *value;
  };
  replace(listing->app_name, args.app_name);
  replace(listing->subtitle, args.subtitle);
  replace(listing->keywords, args.keywords);
  replace(listing->promotional_text, args.promotional_text);
  replace(listing->description, args.description);
  replace(listing->whats_new, args.whats_new);
  replace(listing->short_description, args.short_description);
  replace(listing->screenshots_json, args.screenshots_json);
  if (auto saved = database->save_listing(*listing); !saved) {
    return std::unexpected(saved.error().message);
  }
  // The record as it was saved; its updated_at is the one read before the save.
  return write_result(db::store_listing_to_pretty_json(*listing));
}

RunResult run_delete_listing(std::int64_t id) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  if (auto row = row_id(id)) {
    if (auto done = database->delete_listing(*row); !done) {
      return std::unexpected(done.error().message);
    }
  }
  return write_result(deleted_document(id));
}

RunResult run_list_screenshots() {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  auto projects = database->get_screenshot_projects();
  if (!projects) return std::unexpected(projects.error().message);
  return write_result(db::screenshot_projects_to_pretty_json(*projects));
}

RunResult run_get_screenshot(std::int64_t id) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  const auto row = row_id(id);
  if (!row) return std::unexpected(db::Error::no_rows().message);
  auto project = database->get_screenshot_project(*row);
  if (!project) return std::unexpected(project.error().message);
  return write_result(db::screenshot_project_to_pretty_json(*project));
}

}  // namespace kavrel::cli
