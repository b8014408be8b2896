// Import of an export document.
//
// Reading is lenient: an element that is not an object counts as one without keys, and a
// value of the wrong kind (or a score the database could not read back) takes the field's
// default. What is there already is skipped, whether it was there before the import or the
// import has just added it: a project by name, a scan by timestamp and idea, a favourite by
// keyword and language, whatever its store.
// Every imported scan goes to the default project (id 1); keyword results follow their scan
// through the map from the document's scan id to the new one.
//
// The whole import is one transaction. Run statement by statement, a failure half-way would
// keep the scans already added but not all of their results; a retry then skips those scans
// as present, and their missing results could never come in again.

#include "db/data_import.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "db/database.h"
#include "db/internal.h"
#include "logging/log.h"

namespace kavrel::db {

namespace {

constexpr std::string_view kTarget = "kavrel::db";

const json::Json& member(const json::Json& element, std::string_view key) {
  static const json::Json kNone;
  if (!element.is_object()) return kNone;
  auto it = element.find(key);
  return it == element.end() ? kNone : *it;
}

std::optional<std::string> text(const json::Json& element, std::string_view key) {
  const auto& v = member(element, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::string text_or(const json::Json& element, std::string_view key, std::string_view fallback) {
  auto value = text(element, key);
  return value ? std::move(*value) : std::string(fallback);
}

// A JSON integer of 0 or more.
std::optional<std::uint64_t> whole(const json::Json& element, std::string_view key) {
  const auto& v = member(element, key);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::uint64_t>();
  return std::nullopt;
}

// Any JSON number.
std::optional<double> real(const json::Json& element, std::string_view key) {
  const auto& v = member(element, key);
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// A number the stored column is read back as: a whole number within [0, max]. Anything else
// would make every later read of the row fail (a score of 72.5 or 300 in a column that is
// read as a small unsigned integer), so it counts as a value of the wrong kind.
std::optional<double> whole_real_up_to(const json::Json& element, std::string_view key,
                                       double max) {
  auto value = real(element, key);
  if (!value || !(*value >= 0 && *value <= max) || std::trunc(*value) != *value)
    return std::nullopt;
  return value;
}

const json::Json* array_of(const json::Json& document, std::string_view key) {
  const auto& v = member(document, key);
  return v.is_array() && !v.empty() ? &v : nullptr;
}

// A prepared statement run once per element: rebind, run, reset for the next one.
template <class... Args>
Result<std::size_t> run(Statement& stmt, const Args&... args) {
  if (auto st = stmt.reset(); !st) return std::unexpected(std::move(st.error()));
  if (auto st = stmt.bind_all(args...); !st) return std::unexpected(std::move(st.error()));
  return stmt.execute();
}

// A presence check: a failure to ask counts as "not there", so the element is added.
template <class... Args>
bool present(Statement& stmt, const Args&... args) {
  if (!stmt.reset() || !stmt.bind_all(args...)) return false;
  auto count = stmt.first_row([](const Row& row) { return row.get<std::uint32_t>(0); });
  return count && *count != 0;
}

Result<ImportCounts> import_document(Connection& conn, const json::Json& document) {
  ImportCounts counts;

  if (const auto* projects = array_of(document, "projects")) {
    auto exists = conn.prepare("SELECT COUNT(*) FROM projects WHERE name = ?1");
    auto insert = conn.prepare("INSERT INTO projects (name, description) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    for (const auto& element : *projects) {
      const std::string name = text_or(element, "name", "Imported");
      const std::string description = text_or(element, "description", "");
      if (exists && present(*exists, name)) continue;
      if (auto done = run(*insert, name, description); !done)
        return std::unexpected(std::move(done.error()));
    }
  }

  std::unordered_map<std::uint64_t, std::int64_t> new_scan_ids;
  if (const auto* scans = array_of(document, "scans")) {
    auto exists = conn.prepare("SELECT COUNT(*) FROM scans WHERE timestamp = ?1 AND app_idea = ?2");
    auto insert = conn.prepare(
        "INSERT INTO scans (timestamp, app_idea, chosen_languages, error_count, project_id) "
        "VALUES (?1, ?2, ?3, ?4, 1)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    bool default_project_checked = false;
    for (const auto& element : *scans) {
      const std::uint64_t id = whole(element, "id").value_or(0);
      const std::string timestamp = text_or(element, "timestamp", "");
      const std::string app_idea = text_or(element, "app_idea", "");
      if (exists && present(*exists, timestamp, app_idea)) continue;
      if (!default_project_checked) {
        // Imported scans belong to project 1, which a database may not have yet.
        if (auto st = internal::ensure_default_project(conn); !st)
          return std::unexpected(std::move(st.error()));
        default_project_checked = true;
      }
      const std::string languages = text_or(element, "chosen_languages", "");
      const auto error_count =
          static_cast<std::uint32_t>(whole(element, "error_count").value_or(0));
      if (auto done = run(*insert, timestamp, app_idea, languages, error_count); !done)
        return std::unexpected(std::move(done.error()));
      new_scan_ids[id] = conn.last_insert_rowid();
      ++counts.scans;
    }
  }

  if (const auto* results = array_of(document, "keyword_results")) {
    auto insert = conn.prepare(
        "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
        "opportunity_score, score_label, top_app_titles_json, store, "
        "avg_rating, rating_count, download_count, developer, category) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    for (const auto& element : *results) {
      auto scan = new_scan_ids.find(whole(element, "scan_id").value_or(0));
      if (scan == new_scan_ids.end()) continue;  // its scan was present or is not in the document
      // A count beyond the signed 64-bit range could not be stored at all.
      std::optional<std::uint64_t> rating_count = whole(element, "rating_count");
      if (rating_count && *rating_count > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        rating_count.reset();
      auto done = run(
          *insert, scan->second, text_or(element, "language", ""),
          text_or(element, "english_keyword", ""), text_or(element, "translated_keyword", ""),
          whole_real_up_to(element, "opportunity_score", 255).value_or(0.0),
          text_or(element, "score_label", ""), text_or(element, "top_app_titles_json", "[]"),
          text_or(element, "store", ""), real(element, "avg_rating"), rating_count,
          text(element, "download_count"), text(element, "developer"), text(element, "category"));
      if (!done) return std::unexpected(std::move(done.error()));
      ++counts.keyword_results;
    }
  }

  if (const auto* favorites = array_of(document, "favorites")) {
    auto exists =
        conn.prepare("SELECT COUNT(*) FROM favorites WHERE keyword = ?1 AND language = ?2");
    auto insert = conn.prepare(
        "INSERT INTO favorites (keyword, language, score, score_label, store, notes) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    for (const auto& element : *favorites) {
      const std::string keyword = text_or(element, "keyword", "");
      const std::string language = text_or(element, "language", "");
      const std::optional<std::string> store = text(element, "store");
      if (exists && present(*exists, keyword, language)) continue;
      auto done = run(*insert, keyword, language,
                      whole_real_up_to(element, "score", std::numeric_limits<std::uint32_t>::max()),
                      text(element, "score_label"), store, text_or(element, "notes", ""));
      if (!done) return std::unexpected(std::move(done.error()));
      ++counts.favorites;
    }
  }
  return counts;
}

}  // namespace

Result<ImportCounts> Database::import_data(std::string_view json_text) {
  auto document = json::parse(json_text);
  if (!document) {
    return std::unexpected(Error{ErrorKind::InvalidInput, 0, "Invalid JSON: " + document.error()});
  }

  auto conn = lock();
  // The write lock is taken at once, so another process cannot slip in between the presence
  // checks and the inserts.
  auto tx = Transaction::begin(*conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto counts = import_document(*conn, *document);
  if (counts) {
    if (auto st = tx->commit(); !st) counts = std::unexpected(std::move(st.error()));
  }
  if (!counts) {
    tx->rollback();
    LOG_WARN(kTarget, "import failed, nothing was changed",
             logging::field("error", counts.error().message));
    return counts;
  }
  LOG_INFO(kTarget, "data imported", logging::field("scans", counts->scans),
           logging::field("keyword_results", counts->keyword_results),
           logging::field("favorites", counts->favorites));
  return counts;
}

}  // namespace kavrel::db
