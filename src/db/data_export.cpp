// Export of projects, scans, keyword results and favourites as one JSON document.

#include "db/data_export.h"

#include <fmt/format.h>

#include "db/database.h"
#include "logging/log.h"

namespace kavrel::db {

namespace {

constexpr std::string_view kTarget = "kavrel::db";

// One exported table: its statement, its name in the document and how a row becomes an
// element.
struct ExportedTable {
  std::string_view key;
  std::string_view sql;
  Result<json::Json> (*element)(const Row& row);
};

template <class T>
json::Json optional_value(const std::optional<T>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

Result<json::Json> project_element(const Row& row) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::string, std::string>();
  if (!cols) return std::unexpected(cols.error());
  auto& [id, name, description, created_at, updated_at] = *cols;
  json::Json out = json::Json::object();
  out["id"] = id;
  out["name"] = std::move(name);
  out["description"] = std::move(description);
  out["created_at"] = std::move(created_at);
  out["updated_at"] = std::move(updated_at);
  return out;
}

Result<json::Json> scan_element(const Row& row) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::string, std::uint32_t,
                          std::optional<std::uint64_t>>();
  if (!cols) return std::unexpected(cols.error());
  auto& [id, timestamp, app_idea, languages, error_count, project_id] = *cols;
  json::Json out = json::Json::object();
  out["id"] = id;
  out["timestamp"] = std::move(timestamp);
  out["app_idea"] = std::move(app_idea);
  out["chosen_languages"] = std::move(languages);
  out["error_count"] = error_count;
  out["project_id"] = optional_value(project_id);
  return out;
}

Result<json::Json> keyword_result_element(const Row& row) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::string, double, std::string,
                          std::string, std::string, std::optional<double>,
                          std::optional<std::uint64_t>, std::optional<std::string>,
                          std::optional<std::string>, std::optional<std::string>>();
  if (!cols) return std::unexpected(cols.error());
  auto& [scan_id, language, english, translated, score, label, titles, store, rating, rating_count,
         downloads, developer, category] = *cols;
  json::Json out = json::Json::object();
  out["scan_id"] = scan_id;
  out["language"] = std::move(language);
  out["english_keyword"] = std::move(english);
  out["translated_keyword"] = std::move(translated);
  out["opportunity_score"] = score;
  out["score_label"] = std::move(label);
  out["top_app_titles_json"] = std::move(titles);  // the stored text, not parsed
  out["store"] = std::move(store);
  out["avg_rating"] = optional_value(rating);
  out["rating_count"] = optional_value(rating_count);
  out["download_count"] = optional_value(downloads);
  out["developer"] = optional_value(developer);
  out["category"] = optional_value(category);
  return out;
}

Result<json::Json> favorite_element(const Row& row) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::optional<double>,
                          std::optional<std::string>, std::optional<std::string>,
                          std::optional<std::uint64_t>, std::string, std::string>();
  if (!cols) return std::unexpected(cols.error());
  auto& [id, keyword, language, score, label, store, scan, notes, created_at] = *cols;
  json::Json out = json::Json::object();
  out["id"] = id;
  out["keyword"] = std::move(keyword);
  out["language"] = std::move(language);
  out["score"] = optional_value(score);
  out["score_label"] = optional_value(label);
  out["store"] = optional_value(store);
  out["source_scan_id"] = optional_value(scan);
  out["notes"] = std::move(notes);
  out["created_at"] = std::move(created_at);
  return out;
}

constexpr ExportedTable kTables[] = {
    {"projects", "SELECT id, name, description, created_at, updated_at FROM projects",
     project_element},
    {"scans",
     "SELECT id, timestamp, app_idea, chosen_languages, error_count, project_id FROM scans",
     scan_element},
    {"keyword_results",
     "SELECT scan_id, language, english_keyword, translated_keyword, "
     "opportunity_score, score_label, top_app_titles_json, store, "
     "avg_rating, rating_count, download_count, developer, category "
     "FROM keyword_results",
     keyword_result_element},
    {"favorites",
     "SELECT id, keyword, language, score, score_label, store, source_scan_id, notes, created_at "
     "FROM favorites",
     favorite_element},
};

// Every row of the table as an element. A backup that silently lacks rows is worse than
// none: a row that cannot be read, or a failing step, ends the export with an error that
// names the table and the row's place in it.
Result<json::Json> export_table(Connection& conn, const ExportedTable& table) {
  auto stmt = conn.prepare(table.sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  json::Json elements = json::Json::array();
  for (std::size_t number = 1;; ++number) {
    auto more = stmt->step();
    if (!more) {
      Error err = std::move(more.error());
      err.message =
          fmt::format("Cannot export {} after row {}: {}", table.key, number - 1, err.message);
      return std::unexpected(std::move(err));
    }
    if (!*more) break;
    auto element = table.element(stmt->row());
    if (!element) {
      Error err = std::move(element.error());
      err.message = fmt::format("Cannot export row {} of {}: {}", number, table.key, err.message);
      return std::unexpected(std::move(err));
    }
    elements.push_back(std::move(*element));
  }
  return elements;
}

}  // namespace

std::string format_exported_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(time);
  const auto day = floor<days>(ns);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<seconds>(ns - day)};
  const auto fraction = (ns - floor<seconds>(ns)).count();  // 0 .. 999'999'999

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(date.year()),
                                unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                                clock.minutes().count(), clock.seconds().count());
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      out += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      out += fmt::format(".{:06}", fraction / 1'000);
    } else {
      out += fmt::format(".{:09}", fraction);
    }
  }
  out += "+00:00";
  return out;
}

Result<std::string> Database::export_all_data() {
  json::Json document = json::Json::object();
  {
    auto conn = lock();
    for (const auto& table : kTables) {
      auto elements = export_table(*conn, table);
      if (!elements) {
        LOG_ERROR(kTarget, "export failed", logging::field("error", elements.error().message));
        return std::unexpected(std::move(elements.error()));
      }
      document[std::string(table.key)] = std::move(*elements);
    }
  }
  document["version"] = kExportVersion;
  document["app"] = std::string(kExportApp);
  document["exported_at"] = format_exported_at(std::chrono::system_clock::now());
  LOG_INFO(kTarget, "data exported", logging::field("projects", document["projects"].size()),
           logging::field("scans", document["scans"].size()),
           logging::field("keyword_results", document["keyword_results"].size()),
           logging::field("favorites", document["favorites"].size()));
  return json::to_pretty(document);
}

}  // namespace kavrel::db
