// Favourites: saving with replacement, listing newest first, deleting.

#include "db/favorites.h"

#include "db/database.h"

namespace kavrel::db {

// Turns favourites into JSON and back, and implements the Database methods that work on the
// favorites table. The conversions name no fields themselves: the Record specialisation in
// favorites.h drives both directions, so a new field is added there and also in the SQL column
// lists below. Each Database method takes the lock first and holds it until it returns.
std::expected<FavoriteEntry, std::string> favorite_entry_from_json(const json::Json& value) {
  return json::decode<FavoriteEntry>(value);
}

std::string favorite_entry_to_json(const FavoriteEntry& entry) {
  return json::to_compact(json::to_json(entry));
}

std::string favorite_entries_to_json(const std::vector<FavoriteEntry>& entries) {
  return json::to_compact(json::to_json(entries));
}

Result<std::int64_t> Database::add_favorite(const FavoriteEntry& entry) {
  auto conn = lock();
  // The table is unique on (keyword, language, store): saving the same triple again deletes
  // the old row and inserts a new one (new id, new created_at). NULL stores never collide.
  auto done = conn->execute(
      "INSERT OR REPLACE INTO favorites (keyword, language, score, score_label, store, "
      "source_scan_id, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      entry.keyword, entry.language, entry.score, entry.score_label, entry.store,
      entry.source_scan_id, entry.notes);
  if (!done) return std::unexpected(std::move(done.error()));
  // Still under the lock taken above, so no other thread can insert through this connection and
  // change the id first.
  return conn->last_insert_rowid();
}

Result<std::vector<FavoriteEntry>> Database::get_favorites() {
  auto conn = lock();
  // Entries with the same created_at come back in no defined order.
  return conn->query_all(
      "SELECT id, keyword, language, score, score_label, store, source_scan_id, notes, created_at "
      "FROM favorites ORDER BY created_at DESC",
      [](const Row& row) -> Result<FavoriteEntry> {
        // Columns are matched by position: the SELECT list, these types and the names bound below
        // must change together.
        auto cols =
            row.columns<std::uint64_t, std::string, std::string, std::optional<std::uint32_t>,
                        std::optional<std::string>, std::optional<std::string>,
                        std::optional<std::uint64_t>, std::string, std::string>();
        if (!cols) return std::unexpected(cols.error());
        auto& [id, keyword, language, score, label, store, scan, notes, created_at] = *cols;
        return FavoriteEntry{id,    std::move(keyword), std::move(language),
                             score, std::move(label),   std::move(store),
                             scan,  std::move(notes),   std::move(created_at)};
      });
}

Result<bool> Database::delete_favorite(std::uint64_t id) {
  auto conn = lock();
  auto done = conn->execute("DELETE FROM favorites WHERE id = ?1", id);
  if (!done) return std::unexpected(std::move(done.error()));
  // An id that matches no row gives a count of 0, hence false rather than an error.
  return *done != 0;
}

}  // namespace kavrel::db
