// Store listings: the record's JSON forms and the listing storage with listing groups.

#include "db/store_listings.h"

#include "db/database.h"

namespace kavrel::db {

// ---- JSON forms ---------------------------------------------------------------------------

std::expected<StoreListing, std::string> store_listing_from_json(const json::Json& value) {
  // A generic value keeps its keys in ascending byte order, so members are read in that
  // order and the first bad one (by key) is the one reported.
  return json::decode<StoreListing>(value);
}

// Goes through the field table in Record<StoreListing>, so members print in struct order. The
// fields that hold JSON are plain text to the writer and come out as escaped strings: an
// image_assets of {"a":1} prints as "{\"a\":1}".
std::string store_listing_to_json(const StoreListing& listing) {
  return json::to_compact(json::to_json(listing));
}

std::string store_listing_to_pretty_json(const StoreListing& listing) {
  return json::to_pretty(json::to_json(listing));
}

std::string store_listings_to_json(const std::vector<StoreListing>& listings) {
  return json::to_compact(json::to_json(listings));
}

std::string store_listings_to_pretty_json(const std::vector<StoreListing>& listings) {
  return json::to_pretty(json::to_json(listings));
}

// Unlike the text forms above, this gives a json::Json that can still be edited, which is the type
// strip_image_assets takes.
json::Json store_listing_to_json_value(const StoreListing& listing) {
  return json::to_value(listing);
}

// A member that is present but null still counts as found: the result then holds a null value,
// which differs from std::nullopt.
std::optional<json::Json> strip_image_assets(json::Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find("image_assets");
  if (it == object.end()) return std::nullopt;
  // The value is moved out before the erase, because erasing the member destroys it and
  // invalidates the iterator.
  json::Json removed = std::move(*it);
  object.erase(it);
  return removed;
}

std::string listing_summary_to_json(const ListingSummary& summary) {
  return json::to_compact(json::to_json(summary));
}

std::string listing_summaries_to_json(const std::vector<ListingSummary>& summaries) {
  return json::to_compact(json::to_json(summaries));
}

// ---- Storage ------------------------------------------------------------------------------

namespace {

// The 22 columns of a full row, in the order read_listing expects.
constexpr std::string_view kListingColumns =
    "id, project_id, store, language, app_name, description, subtitle, keywords, "
    "promotional_text, whats_new, short_description, screenshots_json, image_assets, "
    "feature_graphic, preview_video_url, app_url, screenshot_project_id, target_keywords, "
    "listing_group_id, created_at, updated_at, brand_name";

// The tail is appended directly after the table name, so it has to begin with a space. It becomes
// part of the SQL itself; values belong in ?n placeholders bound by the caller, as the calls below
// do.
std::string select_listings(std::string_view rest) {
  std::string sql = "SELECT ";
  sql += kListingColumns;
  sql += " FROM store_listings";
  sql += rest;
  return sql;
}

// Turns one full row into a listing by column position, so kListingColumns, the type list and the
// binding names have to change together.
Result<StoreListing> read_listing(const Row& row) {
  using S = std::string;
  using U = std::uint64_t;
  // Numbers sit at positions 1, 2, 17 and 19 (id, project_id, screenshot_project_id,
  // listing_group_id); the other 18 are text. Two text columns swapped in the query would still
  // compile and convert, but land in each other's fields.
  auto cols = row.columns<U, U, S, S, S, S, S, S, S, S, S, S, S, S, S, S, U, S, U, S, S, S>();
  if (!cols) return std::unexpected(cols.error());
  // The names are bound by reference into the tuple held by cols, so the moves below take the
  // strings out of it without copying. brand_name comes last here although it is the fifth field
  // of the struct.
  auto& [id, project_id, store, language, app_name, description, subtitle, keywords,
         promotional_text, whats_new, short_description, screenshots_json, image_assets,
         feature_graphic, preview_video_url, app_url, screenshot_project_id, target_keywords,
         listing_group_id, created_at, updated_at, brand_name] = *cols;
  StoreListing l;
  l.id = id;
  l.project_id = project_id;
  l.store = std::move(store);
  l.language = std::move(language);
  l.brand_name = std::move(brand_name);
  l.app_name = std::move(app_name);
  l.description = std::move(description);
  l.subtitle = std::move(subtitle);
  l.keywords = std::move(keywords);
  l.promotional_text = std::move(promotional_text);
  l.whats_new = std::move(whats_new);
  l.short_description = std::move(short_description);
  l.screenshots_json = std::move(screenshots_json);
  l.image_assets = std::move(image_assets);
  l.feature_graphic = std::move(feature_graphic);
  l.preview_video_url = std::move(preview_video_url);
  l.app_url = std::move(app_url);
  l.screenshot_project_id = screenshot_project_id;
  l.target_keywords = std::move(target_keywords);
  l.listing_group_id = listing_group_id;
  l.created_at = std::move(created_at);
  l.updated_at = std::move(updated_at);
  return l;
}

Result<ListingSummary> read_summary(const Row& row) {
  using S = std::string;
  using U = std::uint64_t;
  // These ten types match the shorter column list in get_all_listings_summary, not
  // kListingColumns.
  auto cols = row.columns<U, U, S, S, S, S, S, U, S, S>();
  if (!cols) return std::unexpected(cols.error());
  auto& [id, project_id, store, language, app_name, description, app_url, screenshot_project_id,
         created_at, updated_at] = *cols;
  // Aggregate initialization goes by position: the values must follow the field order of
  // ListingSummary, and two swapped texts would not be caught by the compiler.
  return ListingSummary{id,
                        project_id,
                        std::move(store),
                        std::move(language),
                        std::move(app_name),
                        std::move(description),
                        std::move(app_url),
                        screenshot_project_id,
                        std::move(created_at),
                        std::move(updated_at)};
}

// A new listing starts its own group: the group number is its own id.
Status start_own_group(Connection& conn, std::int64_t id) {
  // The id is known only after the insert, so the group takes a second statement; callers run both
  // in one transaction. ?1 appears twice but is bound once: row 7 gets group 7.
  auto done = conn.execute("UPDATE store_listings SET listing_group_id = ?1 WHERE id = ?1", id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// Inserts the listing's row (its id and timestamps ignored) and gives back the new id.
Result<std::int64_t> insert_listing(Connection& conn, const StoreListing& listing,
                                    std::uint64_t group_id) {
  // 19 of the 22 columns are written; id, created_at and updated_at are left to the database. The
  // group comes from the group_id parameter as ?18, not from listing.listing_group_id, so a caller
  // can place the listing in a different group from the one it names.
  auto done = conn.execute(
      "INSERT INTO store_listings (project_id, store, language, app_name, description, "
      "subtitle, keywords, promotional_text, whats_new, short_description, screenshots_json, "
      "image_assets, feature_graphic, preview_video_url, app_url, screenshot_project_id, "
      "target_keywords, listing_group_id, brand_name) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
      "?19)",
      listing.project_id, listing.store, listing.language, listing.app_name, listing.description,
      listing.subtitle, listing.keywords, listing.promotional_text, listing.whats_new,
      listing.short_description, listing.screenshots_json, listing.image_assets,
      listing.feature_graphic, listing.preview_video_url, listing.app_url,
      listing.screenshot_project_id, listing.target_keywords, group_id, listing.brand_name);
  if (!done) return std::unexpected(std::move(done.error()));
  // SQLite keeps this value per connection, so it has to be read before another insert runs on the
  // same connection.
  return conn.last_insert_rowid();
}

}  // namespace

// Inserts the listing, settles its group and returns the row as stored. With group 0 and new id 7
// the row ends up in group 7; with group 3 it stays in 3. The language is not compared with the
// group's other listings here; create_listing_unless_language_taken does that.
Result<StoreListing> Database::create_listing(const StoreListing& listing) {
  std::int64_t id = 0;
  {
    auto conn = lock();
    // Declared after conn, so on every way out the transaction ends before the connection is given
    // up.
    auto tx = Transaction::begin(*conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto inserted = insert_listing(*conn, listing, listing.listing_group_id);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    id = *inserted;
    // Any other group number stays as given: the expand commands pass the source's group.
    if (listing.listing_group_id == 0) {
      if (auto st = start_own_group(*conn, id); !st) return std::unexpected(std::move(st.error()));
    }
    if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));
  }
  // Reading back picks up the id, group and timestamps that the caller's copy lacks. It comes
  // after the block because get_listing_by_id calls lock() itself.
  return get_listing_by_id(static_cast<std::uint64_t>(id));
}

// The new listing takes the source's group, and its own listing_group_id is ignored. If source 5
// has group 0, it is first moved to group 5 and the new row joins it there; if the source is
// already in group 3, the new row gets 3.
Result<StoreListing> Database::create_listing_in_group_of(std::uint64_t source_id,
                                                          const StoreListing& listing) {
  std::int64_t id = 0;
  {
    auto conn = lock();
    auto tx = Transaction::begin(*conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    // A listing stored before groups existed (or imported without one) is group 0; it
    // becomes the head of its own group so that its languages stay together.
    auto grouped = conn->execute(
        "UPDATE store_listings SET listing_group_id = id WHERE id = ?1 AND listing_group_id = 0",
        source_id);
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    // This runs after the update, so it sees the repaired number. A source_id without a row passes
    // the update, which simply matches nothing, and is caught here as an error before anything is
    // inserted.
    auto group = conn->query_row(
        "SELECT listing_group_id FROM store_listings WHERE id = ?1",
        [](const Row& row) { return row.get<std::uint64_t>(0); }, source_id);
    if (!group) return std::unexpected(std::move(group.error()));
    auto inserted = insert_listing(*conn, listing, *group);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    id = *inserted;
    if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));
  }
  return get_listing_by_id(static_cast<std::uint64_t>(id));
}

// Overwrites the editable columns of the row with listing.id. The group number is written as
// given, so a listing saved with 0 leaves its group. The timestamps in the argument are ignored:
// created_at stays and updated_at is set by the database. An id that matches no row changes
// nothing and still returns success.
Status Database::save_listing(const StoreListing& listing) {
  auto conn = lock();
  // Store, language and project say where a listing lives; they never move on a save.
  auto done = conn->execute(
      "UPDATE store_listings SET app_name = ?1, description = ?2, subtitle = ?3, keywords = ?4, "
      "promotional_text = ?5, whats_new = ?6, short_description = ?7, screenshots_json = ?8, "
      "image_assets = ?9, feature_graphic = ?10, preview_video_url = ?11, app_url = ?12, "
      "screenshot_project_id = ?13, target_keywords = ?14, listing_group_id = ?15, "
      "brand_name = ?16, updated_at = datetime('now') WHERE id = ?17",
      listing.app_name, listing.description, listing.subtitle, listing.keywords,
      listing.promotional_text, listing.whats_new, listing.short_description,
      listing.screenshots_json, listing.image_assets, listing.feature_graphic,
      listing.preview_video_url, listing.app_url, listing.screenshot_project_id,
      listing.target_keywords, listing.listing_group_id, listing.brand_name, listing.id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<StoreListing> Database::get_listing_by_id(std::uint64_t id) {
  auto conn = lock();
  return conn->query_row(select_listings(" WHERE id = ?1"), read_listing, id);
}

// Most recently changed first. datetime('now') writes year-first text with whole seconds, so text
// order is time order, and rows changed within the same second have no fixed order among
// themselves.
Result<std::vector<StoreListing>> Database::get_all_listings() {
  auto conn = lock();
  return conn->query_all(select_listings(" ORDER BY updated_at DESC"), read_listing);
}

Result<std::vector<ListingSummary>> Database::get_all_listings_summary() {
  auto conn = lock();
  return conn->query_all(
      "SELECT id, project_id, store, language, app_name, description, app_url, "
      "screenshot_project_id, created_at, updated_at FROM store_listings "
      "ORDER BY updated_at DESC",
      read_summary);
}

// Sorted by store first, so a project's languages come out together for each store.
Result<std::vector<StoreListing>> Database::get_project_listings(std::uint64_t project_id) {
  auto conn = lock();
  return conn->query_all(select_listings(" WHERE project_id = ?1 ORDER BY store, language"),
                         read_listing, project_id);
}

// The result includes the listing that started the group, not just the others. Passing 0 selects
// the rows that have no group.
Result<std::vector<StoreListing>> Database::get_listing_siblings(std::uint64_t group_id) {
  auto conn = lock();
  return conn->query_all(select_listings(" WHERE listing_group_id = ?1 ORDER BY language"),
                         read_listing, group_id);
}

// Looks the listing up first without a transaction, so the usual case of an existing row needs no
// write lock. When that fails, it repeats the lookup inside a transaction and inserts if there is
// still nothing.
Result<StoreListing> Database::get_or_create_listing(std::uint64_t project_id,
                                                     std::string_view store,
                                                     std::string_view language) {
  auto conn = lock();
  // Any failure of the lookup (not only a missing row) means "create one".
  const std::string lookup =
      select_listings(" WHERE project_id = ?1 AND store = ?2 AND language = ?3");
  auto found = conn->query_row(lookup, read_listing, project_id, store, language);
  if (found) return std::move(*found);

  auto tx = Transaction::begin(*conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Asked again under the write lock: another process may have created it meanwhile.
  found = conn->query_row(lookup, read_listing, project_id, store, language);
  // Leaves without a commit, since nothing has been written yet.
  if (found) return std::move(*found);
  auto done =
      conn->execute("INSERT INTO store_listings (project_id, store, language) VALUES (?1, ?2, ?3)",
                    project_id, store, language);
  if (!done) return std::unexpected(std::move(done.error()));
  // Taken right after the insert; the id is needed both for the group update and for the listing
  // built below.
  const std::int64_t id = conn->last_insert_rowid();
  if (auto st = start_own_group(*conn, id); !st) return std::unexpected(std::move(st.error()));
  if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));

  // Built in memory: the stored row's timestamps show up on the next read.
  StoreListing created;
  created.id = static_cast<std::uint64_t>(id);
  created.project_id = project_id;
  created.store = std::string(store);
  created.language = std::string(language);
  // The three JSON texts get their empty forms rather than empty strings, as the struct's field
  // comments require; the remaining texts stay empty.
  created.screenshots_json = "[]";
  created.image_assets = "{}";
  created.target_keywords = "[]";
  // Same number that start_own_group has just stored, so the result can be saved again without
  // dropping its group.
  created.listing_group_id = static_cast<std::uint64_t>(id);
  return created;
}

// Keeps one listing per language in a group by checking and inserting under one transaction. If
// group 4 already has "de", the caller gets that stored listing with created false, and the
// argument's texts are not written.
Result<GroupInsert> Database::create_listing_unless_language_taken(const StoreListing& listing) {
  // Group 0 means no group, so there are no siblings to compare with and create_listing starts a
  // new group. This branch comes before lock() because create_listing takes the lock itself.
  if (listing.listing_group_id == 0) {
    auto created = create_listing(listing);
    if (!created) return std::unexpected(std::move(created.error()));
    return GroupInsert{true, std::move(*created)};
  }
  std::int64_t id = 0;
  {
    auto conn = lock();
    // Immediate: the write lock is held from the check on, so no other process can add the
    // language between the check and the insert.
    auto tx = Transaction::begin(*conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto taken = conn->query_all(
        select_listings(" WHERE listing_group_id = ?1 AND language = ?2 ORDER BY id LIMIT 1"),
        read_listing, listing.listing_group_id, listing.language);
    if (!taken) return std::unexpected(std::move(taken.error()));
    // Should several rows share the language, the query's ORDER BY id returns the one with the
    // lowest id. Nothing was written, so there is nothing to commit.
    if (!taken->empty()) return GroupInsert{false, std::move(taken->front())};
    auto inserted = insert_listing(*conn, listing, listing.listing_group_id);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    id = *inserted;
    if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));
  }
  // The insert is already committed at this point: an error from here means the read failed, not
  // that the listing is absent.
  auto stored = get_listing_by_id(static_cast<std::uint64_t>(id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return GroupInsert{true, std::move(*stored)};
}

// Sets one address on all listings of a group and returns how many rows were updated. SQLite
// counts matched rows even when the address was already the same; a group without listings gives
// 0.
Result<std::uint64_t> Database::update_group_app_url(std::uint64_t group_id,
                                                     std::string_view app_url) {
  // Group 0 is no group: the listings that carry it are unrelated apps (older rows, or a
  // save that cleared the group), so an address set for "group 0" must reach none of them.
  if (group_id == 0) return 0;
  auto conn = lock();
  auto changed = conn->execute(
      "UPDATE store_listings SET app_url = ?1, updated_at = datetime('now') "
      "WHERE listing_group_id = ?2",
      app_url, group_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return static_cast<std::uint64_t>(*changed);
}

// True when a row was removed, false when the id had none; a missing row is not an error. The
// statement leaves group numbers alone: with rows 4 and 9 in group 4, deleting 4 leaves 9 in group
// 4, where get_listing_siblings(4) still finds it.
Result<bool> Database::delete_listing(std::uint64_t id) {
  auto conn = lock();
  auto done = conn->execute("DELETE FROM store_listings WHERE id = ?1", id);
  if (!done) return std::unexpected(std::move(done.error()));
  return *done > 0;
}

}  // namespace kavrel::db
