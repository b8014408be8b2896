// Export of projects, scans, keyword results and favourites as one JSON document.

#include "db/data_export.h"

#include <fmt/format.h>

#include <cassert>
#include <cmath>
#include <map>
#include <optional>

#include "db/database.h"
#include "logging/log.h"

namespace kavrel::db {

namespace {

constexpr std::string_view kTarget = "kavrel::db";

// The document is written straight into its text rather than built as a tree of values first:
// with 100,000 keyword results the tree's allocations cost more than everything else. The
// layout is the indented one of json::to_pretty (two spaces per level, ": " after a key).
void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// One object at `depth`, its members given in ascending byte order of their keys.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int depth) : out_(out), depth_(depth) { out_.push_back('{'); }
  ~ObjectWriter() {
    out_.push_back('\n');
    indent(out_, depth_);
    out_.push_back('}');
  }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  void text(std::string_view key, std::string_view value) {
    begin(key);
    json::write_string(out_, value);
  }
  void integer(std::string_view key, std::uint64_t value) {
    begin(key);
    out_ += std::to_string(value);
  }
  void real(std::string_view key, double value) {
    begin(key);
    // Shortest form that reads back the same, whole values with ".0"; no JSON for infinity.
    out_ += std::isfinite(value) ? json::format_f64(value) : std::string("null");
  }
  void text_or_null(std::string_view key, const std::optional<std::string>& value) {
    if (value) return text(key, *value);
    null(key);
  }
  void integer_or_null(std::string_view key, const std::optional<std::uint64_t>& value) {
    if (value) return integer(key, *value);
    null(key);
  }
  void real_or_null(std::string_view key, const std::optional<double>& value) {
    if (value) return real(key, *value);
    null(key);
  }

 private:
  void null(std::string_view key) {
    begin(key);
    out_ += "null";
  }
  void begin(std::string_view key) {
    assert(previous_.empty() || previous_ < key);  // keys in ascending byte order
    previous_ = key;
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    indent(out_, depth_ + 1);
    json::write_string(out_, key);
    out_ += ": ";
  }

  std::string& out_;
  int depth_;
  bool first_ = true;
  std::string_view previous_;
};

// Reads one row and writes it as an element; a row that cannot be read writes nothing.
using ElementWriter = Status (*)(const Row& row, std::string& out, int depth);

Status project_element(const Row& row, std::string& out, int depth) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::string, std::string>();
  if (!cols) return std::unexpected(cols.error());
  const auto& [id, name, description, created_at, updated_at] = *cols;
  ObjectWriter o(out, depth);
  o.text("created_at", created_at);
  o.text("description", description);
  o.integer("id", id);
  o.text("name", name);
  o.text("updated_at", updated_at);
  return {};
}

Status scan_element(const Row& row, std::string& out, int depth) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::string, std::uint32_t,
                          std::optional<std::uint64_t>>();
  if (!cols) return std::unexpected(cols.error());
  const auto& [id, timestamp, app_idea, languages, error_count, project_id] = *cols;
  ObjectWriter o(out, depth);
  o.text("app_idea", app_idea);
  o.text("chosen_languages", languages);  // the stored text, as is
  o.integer("error_count", error_count);
  o.integer("id", id);
  o.integer_or_null("project_id", project_id);
  o.text("timestamp", timestamp);
  return {};
}

Status keyword_result_element(const Row& row, std::string& out, int depth) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::string, double, std::string,
                          std::string, std::string, std::optional<double>,
                          std::optional<std::uint64_t>, std::optional<std::string>,
                          std::optional<std::string>, std::optional<std::string>>();
  if (!cols) return std::unexpected(cols.error());
  const auto& [scan_id, language, english, translated, score, label, titles, store, rating,
               rating_count, downloads, developer, category] = *cols;
  ObjectWriter o(out, depth);
  o.real_or_null("avg_rating", rating);
  o.text_or_null("category", category);
  o.text_or_null("developer", developer);
  o.text_or_null("download_count", downloads);
  o.text("english_keyword", english);
  o.text("language", language);
  o.real("opportunity_score", score);  // a real: 72 is written 72.0
  o.integer_or_null("rating_count", rating_count);
  o.integer("scan_id", scan_id);
  o.text_or_null("score_label", label);
  o.text("store", store);
  o.text("top_app_titles_json", titles);  // the stored list text, as a string
  o.text("translated_keyword", translated);
  return {};
}

Status favorite_element(const Row& row, std::string& out, int depth) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::optional<double>,
                          std::optional<std::string>, std::optional<std::string>,
                          std::optional<std::uint64_t>, std::string, std::string>();
  if (!cols) return std::unexpected(cols.error());
  const auto& [id, keyword, language, score, label, store, scan, notes, created_at] = *cols;
  ObjectWriter o(out, depth);
  o.text("created_at", created_at);
  o.integer("id", id);
  o.text("keyword", keyword);
  o.text("language", language);
  o.text("notes", notes);
  o.real_or_null("score", score);
  o.text_or_null("score_label", label);
  o.integer_or_null("source_scan_id", scan);
  o.text_or_null("store", store);
  return {};
}

// One exported table: its key in the document, its statement and its element writer.
struct ExportedTable {
  std::string_view key;
  std::string_view sql;
  ElementWriter element;
};

// In the order the tables are read.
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

// Every row of the table as the text of an array at depth 1 ("[]" when empty). A backup that
// silently lacks rows is worse than none: a row that cannot be read, or a failing step, ends
// the export with an error that names the table and the row's place in it.
Result<std::string> export_table(Connection& conn, const ExportedTable& table, std::size_t& count) {
  auto stmt = conn.prepare(table.sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  std::string out = "[";
  for (count = 0;; ++count) {
    auto more = stmt->step();
    if (!more) {
      Error err = std::move(more.error());
      err.message = fmt::format("Cannot export {} after row {}: {}", table.key, count, err.message);
      return std::unexpected(std::move(err));
    }
    if (!*more) break;
    out += count == 0 ? "\n" : ",\n";
    indent(out, 2);
    if (auto st = table.element(stmt->row(), out, 2); !st) {
      Error err = std::move(st.error());
      err.message =
          fmt::format("Cannot export row {} of {}: {}", count + 1, table.key, err.message);
      return std::unexpected(std::move(err));
    }
  }
  if (count > 0) out += "\n  ";
  out += ']';
  return out;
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
  std::map<std::string_view, std::string> arrays;  // ascending key order
  std::map<std::string_view, std::size_t> counts;
  {
    auto conn = lock();
    for (const auto& table : kTables) {
      auto array = export_table(*conn, table, counts[table.key]);
      if (!array) {
        LOG_ERROR(kTarget, "export failed", logging::field("error", array.error().message));
        return std::unexpected(std::move(array.error()));
      }
      arrays[table.key] = std::move(*array);
    }
  }

  std::string out;
  std::size_t size = 256;
  for (const auto& [key, array] : arrays) size += array.size();
  out.reserve(size);
  // The top-level keys in ascending byte order: app, exported_at, the four arrays, version.
  out += "{\n  \"app\": ";
  json::write_string(out, kExportApp);
  out += ",\n  \"exported_at\": ";
  json::write_string(out, format_exported_at(std::chrono::system_clock::now()));
  for (const auto& [key, array] : arrays) {
    out += ",\n  ";
    json::write_string(out, key);
    out += ": ";
    out += array;
  }
  out += ",\n  \"version\": " + std::to_string(kExportVersion) + "\n}";

  LOG_INFO(kTarget, "data exported", logging::field("projects", counts["projects"]),
           logging::field("scans", counts["scans"]),
           logging::field("keyword_results", counts["keyword_results"]),
           logging::field("favorites", counts["favorites"]));
  return out;
}

}  // namespace kavrel::db
