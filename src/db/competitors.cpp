// Competitor apps of scans and projects.

#include "db/competitors.h"

#include <fmt/format.h>

#include <functional>
#include <unordered_map>
#include <utility>

#include "db/analytics_sql.h"
#include "db/database.h"
#include "text/text.h"

namespace kavrel::db {

namespace {

// Text columns that older rows may hold as NULL (or as something that is not text) read as
// empty text.
std::string text_or_empty(const Row& row, int index) {
  auto value = row.get<std::string>(index);
  return value ? std::move(*value) : std::string();
}

// Reads by position, so the query must deliver the columns in this order, with the language at
// index 10. That one is read apart from the others through text_or_empty: a NULL language gives
// empty text, while a failure in the first ten columns rejects the row.
Result<CompetitorApp> read_app(const Row& row) {
  auto cols =
      row.columns<std::string, std::string, std::string, std::string, std::optional<std::string>,
                  std::optional<double>, std::optional<std::uint64_t>, std::optional<std::string>,
                  std::optional<std::string>, std::optional<std::string>>();
  if (!cols) return std::unexpected(cols.error());
  auto& [app_id, name, store, description, developer, rating, rating_count, downloads, category,
         store_url] = *cols;
  // The values fill the fields of CompetitorApp in declaration order. Many share a type, so two
  // swapped entries would still compile and put the data in the wrong fields.
  return CompetitorApp{std::move(app_id),      std::move(name),       std::move(store),
                       std::move(description), std::move(developer),  rating,
                       rating_count,           std::move(downloads),  std::move(category),
                       std::move(store_url),   text_or_empty(row, 10)};
}

// Uses the same column positions as read_app, plus the scan id at index 11. The description at
// index 3 may be NULL here as well, so only the first three columns are read as a group and the
// others one by one.
Result<ProjectCompetitor> read_project_competitor(const Row& row) {
  auto cols = row.columns<std::string, std::string, std::string>();
  if (!cols) return std::unexpected(cols.error());
  auto& [app_id, name, store] = *cols;
  // Two layers: the outer result tells whether the read worked, the inner optional whether the
  // column held a value. A NULL developer therefore passes this check, and only a failed read
  // rejects the row.
  auto developer = row.get<std::optional<std::string>>(4);
  if (!developer) return std::unexpected(developer.error());
  auto rating = row.get<std::optional<double>>(5);
  if (!rating) return std::unexpected(rating.error());
  auto rating_count = row.get<std::optional<std::uint64_t>>(6);
  if (!rating_count) return std::unexpected(rating_count.error());
  auto downloads = row.get<std::optional<std::string>>(7);
  if (!downloads) return std::unexpected(downloads.error());
  auto category = row.get<std::optional<std::string>>(8);
  if (!category) return std::unexpected(category.error());
  auto store_url = row.get<std::optional<std::string>>(9);
  if (!store_url) return std::unexpected(store_url.error());
  auto scan_id = row.get<std::uint64_t>(11);
  if (!scan_id) return std::unexpected(scan_id.error());
  // The first eleven values fill the CompetitorApp base without braces of its own; the last one is
  // scan_id.
  return ProjectCompetitor{std::move(app_id),     std::move(name),        std::move(store),
                           text_or_empty(row, 3), std::move(*developer),  *rating,
                           *rating_count,         std::move(*downloads),  std::move(*category),
                           std::move(*store_url), text_or_empty(row, 10), *scan_id};
}

// How much a row tells about its app: the description counts far more than the address.
std::uint64_t richness(const ProjectCompetitor& app) {
  // Sizes are in bytes. A 2-byte description with a 40-byte address scores 2040 and beats a 1-byte
  // description with a 900-byte address, at 1900. The cast comes before the multiplication, so the
  // product is computed in 64 bits.
  return static_cast<std::uint64_t>(app.description.size()) * 1000 +
         (app.store_url ? app.store_url->size() : 0);
}

// The store is part of the key, so apps of the same name in two stores stay separate entries. It
// is compared as stored, case included.
struct MergeKey {
  std::string name;  // fully lower-cased
  std::string store;
  bool operator==(const MergeKey&) const = default;
};

// Equal keys must give equal hashes, so only fields that operator== compares may be used here. The
// shifts of h give name and store different roles in the mix.
struct MergeKeyHash {
  std::size_t operator()(const MergeKey& key) const {
    const std::size_t h = std::hash<std::string>{}(key.name);
    return h ^ (std::hash<std::string>{}(key.store) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

}  // namespace

// If the row conflicts with a stored one, OR IGNORE leaves the stored row as it was and reports
// success. Changing an existing competitor is the job of the update methods below.
Status Database::save_competitor_app(
    std::uint64_t scan_id, std::string_view app_id, std::string_view name, std::string_view store,
    std::string_view description, const std::optional<std::string>& developer,
    std::optional<double> avg_rating, std::optional<std::uint64_t> rating_count,
    const std::optional<std::string>& download_count, const std::optional<std::string>& category,
    const std::optional<std::string>& store_url, std::string_view language,
    std::uint64_t project_id) {
  auto conn = lock();
  auto done = conn->execute(
      "INSERT OR IGNORE INTO competitor_apps (scan_id, app_id, name, store, description, "
      "developer, avg_rating, rating_count, download_count, category, store_url, language, "
      "project_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      scan_id, app_id, name, store, description, developer, avg_rating, rating_count,
      download_count, category, store_url, language, project_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Status Database::save_competitor_app(std::uint64_t scan_id, const CompetitorApp& app,
                                     std::uint64_t project_id) {
  return save_competitor_app(scan_id, app.app_id, app.name, app.store, app.description,
                             app.developer, app.avg_rating, app.rating_count, app.download_count,
                             app.category, app.store_url, app.language, project_id);
}

bool Database::is_competitor_fresh(std::string_view app_id, std::string_view store,
                                   std::uint32_t days) {
  // For days = 7 this gives "-7 days", the form of an SQLite date modifier.
  const std::string age = fmt::format("-{} days", days);
  auto conn = lock();
  auto count = conn->query_row(
      internal::sql::kCompetitorFresh, [](const Row& row) { return row.get<std::int64_t>(0); },
      app_id, store, age);
  // A failed query counts as not fresh.
  return count && *count != 0;
}

// ?4 is the id to look for and ?1 the id to write. Once this succeeds, later updates of the row
// must pass the new id. As with the other updates here, matching no row is still a success.
Status Database::update_competitor_app_id(std::uint64_t scan_id, std::string_view current_app_id,
                                          std::string_view store, std::string_view new_app_id,
                                          std::string_view store_url) {
  auto conn = lock();
  auto done = conn->execute(
      "UPDATE competitor_apps SET app_id = ?1, store_url = ?2, updated_at = datetime('now') "
      "WHERE scan_id = ?3 AND app_id = ?4 AND store = ?5",
      new_app_id, store_url, scan_id, current_app_id, store);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// COALESCE keeps the stored value where the argument is absent: with 120 ratings stored and no
// rating_count given, 120 stays. This method therefore cannot reset those five columns to NULL.
// Description and language are overwritten in any case, even by empty text.
Status Database::update_competitor_detail(std::uint64_t scan_id, std::string_view app_id,
                                          std::string_view store, std::string_view description,
                                          std::string_view language,
                                          const std::optional<std::string>& developer,
                                          std::optional<double> avg_rating,
                                          std::optional<std::uint64_t> rating_count,
                                          const std::optional<std::string>& download_count,
                                          const std::optional<std::string>& category) {
  auto conn = lock();
  auto done = conn->execute(
      "UPDATE competitor_apps SET description = ?1, language = ?2, "
      "developer = COALESCE(?3, developer), avg_rating = COALESCE(?4, avg_rating), "
      "rating_count = COALESCE(?5, rating_count), "
      "download_count = COALESCE(?6, download_count), category = COALESCE(?7, category), "
      "updated_at = datetime('now') "
      "WHERE scan_id = ?8 AND app_id = ?9 AND store = ?10",
      description, language, developer, avg_rating, rating_count, download_count, category, scan_id,
      app_id, store);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// Writes description and language together, since the language is that of the stored text, and
// leaves the store details alone.
Status Database::update_competitor_description(std::uint64_t scan_id, std::string_view app_id,
                                               std::string_view store, std::string_view description,
                                               std::string_view language) {
  auto conn = lock();
  auto done = conn->execute(
      "UPDATE competitor_apps SET description = ?1, language = ?2, updated_at = datetime('now') "
      "WHERE scan_id = ?3 AND app_id = ?4 AND store = ?5",
      description, language, scan_id, app_id, store);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::vector<CompetitorApp>> Database::get_competitor_apps(std::uint64_t scan_id) {
  auto conn = lock();
  return conn->query_all(internal::sql::kCompetitorApps, read_app, scan_id);
}

// Failures to prepare or bind are returned as errors. After that, a failing step ends the list
// early and an unreadable row is skipped, so a successful result may lack rows.
Result<std::vector<ProjectCompetitor>> Database::get_project_competitors(std::uint64_t project_id) {
  auto conn = lock();
  auto stmt = conn->prepare(internal::sql::kProjectCompetitors);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto st = stmt->bind_all(project_id); !st) return std::unexpected(std::move(st.error()));

  // One entry per (lower-cased name, store), kept at the place its key first appeared; a
  // later row of the same key replaces it only when it is strictly richer.
  std::vector<ProjectCompetitor> out;
  // Holds indices into out rather than pointers, because push_back may move the elements. Nothing
  // is erased from out, so an index stays valid.
  std::unordered_map<MergeKey, std::size_t, MergeKeyHash> positions;
  for (;;) {
    auto more = stmt->step();
    // A failing step would start the statement over; the rows read so far are the answer.
    if (!more || !*more) break;
    auto app = read_project_competitor(stmt->row());
    if (!app) continue;
    // The store is copied, not moved, because app is still needed whole below.
    MergeKey key{text::to_lower(app->name), app->store};
    // out.size() is the index the app will get if its key is new. For keys A, B, A the first two
    // get 0 and 1; the third try_emplace inserts nothing and yields the stored 0, so that row is
    // compared with out[0].
    auto [it, inserted] = positions.try_emplace(std::move(key), out.size());
    if (inserted) {
      out.push_back(std::move(*app));
    } else if (richness(*app) > richness(out[it->second])) {
      // Replaces the whole entry, scan_id included, so the fields of two scans' rows are never
      // mixed. On a tie the earlier row stays.
      out[it->second] = std::move(*app);
    }
  }
  return out;
}

Result<std::vector<CompetitorStub>> Database::get_competitors_without_description(
    std::uint64_t project_id) {
  auto conn = lock();
  return conn->query_all(
      internal::sql::kCompetitorsWithoutDescription,
      [](const Row& row) -> Result<CompetitorStub> {
        // The language at index 4 is left out of this group so that a NULL there does not reject
        // the stub.
        auto cols = row.columns<std::uint64_t, std::string, std::string, std::string>();
        if (!cols) return std::unexpected(cols.error());
        auto& [scan_id, app_id, name, store] = *cols;
        return CompetitorStub{scan_id, std::move(app_id), std::move(name), std::move(store),
                              text_or_empty(row, 4)};
      },
      project_id);
}

}  // namespace kavrel::db
