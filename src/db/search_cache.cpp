// The search-result cache: one entry per keyword, language and store, valid for a number
// of hours counted by SQLite from the time of writing.

#include "db/search_cache.h"

#include "db/database.h"
#include "db/internal.h"

namespace kavrel::db {

json::Json app_metadata_to_json_value(const store::AppMetadata& metadata) {
  return json::to_value(metadata);
}

// Starting from an explicit array makes an empty list come out as [] and not as null.
json::Json app_metadata_list_to_json_value(const std::vector<store::AppMetadata>& list) {
  json::Json out = json::Json::array();
  for (const auto& metadata : list) out.push_back(app_metadata_to_json_value(metadata));
  return out;
}

std::expected<std::vector<store::AppMetadata>, std::string> app_metadata_list_from_json(
    const json::Json& value) {
  return json::decode<std::vector<store::AppMetadata>>(value);
}

// One element that is not a string fails the whole list; callers here then keep an empty list.
std::expected<std::vector<std::string>, std::string> string_list_from_json(
    const json::Json& value) {
  return json::decode<std::vector<std::string>>(value);
}

// The text does not depend on the order of the two assignments below: json::Json sorts its keys,
// so "metadata" comes first. cached_search_from_json reads the same two keys back.
std::string cached_search_to_json(const std::vector<std::string>& titles,
                                  const std::vector<store::AppMetadata>& metadata) {
  json::Json entry = json::Json::object();
  entry["titles"] = json::to_value(titles);
  entry["metadata"] = app_metadata_list_to_json_value(metadata);
  return json::to_compact(entry);
}

// For example, {"titles":["A"]} gives the title A and no metadata, and the bare array ["A","B"]
// gives two titles and no metadata. Callers cannot tell a damaged entry from an empty one by the
// result.
CachedSearch cached_search_from_json(std::string_view text) {
  CachedSearch out;
  auto value = json::parse(text);
  if (!value) return out;  // the hit still stands, with nothing in it
  if (value->is_object()) {
    const auto titles = value->find("titles");
    // A missing member is passed on as null, which leaves its list empty. The two members are
    // decoded separately, so bad metadata does not cost the titles.
    if (auto list = string_list_from_json(titles != value->end() ? *titles : json::Json())) {
      out.titles = std::move(*list);
    }
    const auto metadata = value->find("metadata");
    if (auto list =
            app_metadata_list_from_json(metadata != value->end() ? *metadata : json::Json())) {
      out.metadata = std::move(*list);
    }
    return out;
  }
  if (auto list = string_list_from_json(*value)) out.titles = std::move(*list);
  return out;
}

// Two layers of result: an error means the database failed, while an absent value means the query
// found no usable entry. The text comes back as stored, without being parsed.
Result<std::optional<std::string>> Database::get_cached_scrape(std::string_view keyword,
                                                               std::string_view language,
                                                               std::string_view store,
                                                               std::uint32_t ttl_hours) {
  auto conn = lock();
  auto stmt = conn->prepare(internal::sql::kCachedScrape);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  // The arguments become ?1 to ?4 of the shared SQL, so their order here must follow its
  // numbering; bind_all checks only how many there are.
  if (auto st = stmt->bind_all(keyword, language, store, ttl_hours); !st) {
    return std::unexpected(std::move(st.error()));
  }
  return stmt->optional_row([](const Row& row) { return row.get<std::string>(0); });
}

// REPLACE drops a row that conflicts on a unique key before inserting, and cached_at is set anew,
// so a rewritten entry starts its age from zero.
Status Database::set_cached_scrape(std::string_view keyword, std::string_view language,
                                   std::string_view store, std::string_view results_json) {
  auto conn = lock();
  auto done = conn->execute(
      "INSERT OR REPLACE INTO scrape_cache (keyword, language, store, results_json, cached_at) "
      "VALUES (?1, ?2, ?3, ?4, datetime('now'))",
      keyword, language, store, results_json);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::uint64_t> Database::cache_size() {
  auto conn = lock();
  return conn->query_row("SELECT COUNT(*) FROM scrape_cache",
                         [](const Row& row) { return row.get<std::uint64_t>(0); });
}

// The count is taken before the delete because execute_batch reports no row count. Both run while
// conn is held, so another user of the same lock cannot add entries between them.
Result<std::uint64_t> Database::clear_cache() {
  auto conn = lock();
  auto count = conn->query_row("SELECT COUNT(*) FROM scrape_cache",
                               [](const Row& row) { return row.get<std::uint64_t>(0); });
  if (!count) return std::unexpected(std::move(count.error()));
  if (auto st = conn->execute_batch("DELETE FROM scrape_cache"); !st) {
    return std::unexpected(std::move(st.error()));
  }
  return *count;
}

}  // namespace kavrel::db
