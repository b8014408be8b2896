// The subcommands that do their whole work with one or two database operations.
#include <algorithm>

#include "cli/cli.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "json/json.h"
#include "settings/settings.h"

namespace kavrel::cli {

// Without a project id the history is asked for unfiltered. A negative id skips the query and
// prints an empty array; cast unchecked, -1 would become 18446744073709551615.
RunResult run_list_scans(std::optional<std::int64_t> project_id, std::uint64_t limit) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  std::vector<db::ScanSummary> scans;
  if (!project_id || *project_id >= 0) {
    auto history = database->get_scan_history(
        project_id ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*project_id))
                   : std::nullopt,
        limit);
    if (!history) return std::unexpected("Failed to load scans: " + history.error().message);
    scans = std::move(*history);
  }
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& scan : scans) out.push_back(db::to_json(scan));
  return write_result(json::to_pretty(out));
}

RunResult run_show_scan(std::int64_t scan_id) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  std::vector<db::KeywordResult> results;
  // A negative id loads nothing and ends as an empty array, while a failed load of a valid id ends
  // the run with an error.
  if (auto id = row_id(scan_id)) {
    auto loaded = database->get_scan_results(*id);
    if (!loaded) {
      return std::unexpected("Failed to load scan " + std::to_string(scan_id) + ": " +
                             loaded.error().message);
    }
    results = std::move(*loaded);
  }
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& result : results) out.push_back(db::keyword_result_to_ordered_json(result));
  return write_result(json::to_pretty(out));
}

RunResult run_list_projects() {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  auto projects = database->get_projects();
  // The database's text goes out without a prefix, as check_project_exists does for the same call.
  if (!projects) return std::unexpected(projects.error().message);
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& project : *projects) out.push_back(db::to_json(project));
  return write_result(json::to_pretty(out));
}

RunResult run_create_project(const std::string& name) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  auto id = database->create_project(name, "");
  if (!id) return std::unexpected(id.error().message);
  json::Json out = json::Json::object();
  // The id is the one the database gave the new row; the name is echoed from the argument, not
  // read back.
  out["id"] = *id;
  out["name"] = name;
  return write_result(json::to_compact(out));
}

RunResult run_delete_project(std::int64_t id) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  // A negative id skips the database call, and the output below still repeats the id as it was
  // passed: -5 prints "deleted" with -5. For other ids a database error ends the run before
  // anything is printed.
  if (auto row = row_id(id)) {
    auto deleted = database->delete_project(*row);
    if (!deleted) return std::unexpected(deleted.error().message);
  }
  json::Json out = json::Json::object();
  out["deleted"] = id;
  return write_result(json::to_compact(out));
}

}  // namespace kavrel::cli
