// Scans: creating, updating, listing and deleting rows of `scans`.

#include "db/scans.h"

#include <limits>

#include "db/database.h"
#include "db/internal.h"

namespace kavrel::db {

// Rows of scans are followed here from creation to deletion. create_scan inserts a row as
// 'scanning' with no errors; separate updates then record seed keywords, error count and status,
// and close_stopped_scan also marks the row as stopped. Rows still 'scanning' are listed by
// scans_in_progress and can be settled one by one with close_interrupted_scan. The read methods
// fill summary, brief and meta records, which the to_json overloads turn into objects with a fixed
// key order.
json::OrderedJson to_json(const ScanSummary& scan) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = scan.id;
  out["timestamp"] = scan.timestamp;
  out["app_idea"] = scan.app_idea;
  out["chosen_languages"] = scan.chosen_languages;
  out["result_count"] = scan.result_count;
  out["error_count"] = scan.error_count;
  out["status"] = scan.status;
  out["stopped"] = scan.stopped;
  return out;
}

json::OrderedJson to_json(const ScanBrief& scan) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = scan.id;
  out["timestamp"] = scan.timestamp;
  out["app_idea"] = scan.app_idea;
  return out;
}

// Keys are camelCase here, unlike the snake_case of the other two overloads. Languages and seed
// keywords go out as the stored comma-joined text, not as arrays.
json::OrderedJson to_json(const ScanMeta& meta) {
  json::OrderedJson out = json::OrderedJson::object();
  out["appIdea"] = meta.app_idea;
  out["chosenLanguages"] = meta.chosen_languages;
  out["seedKeywords"] = meta.seed_keywords;
  return out;
}

// An absent project means the default one. Creating that project if needed and inserting the scan
// share one transaction, so a failed insert returns before anything is committed.
Result<std::int64_t> Database::create_scan(std::string_view app_idea,
                                           const std::vector<std::string>& chosen_languages,
                                           std::optional<std::uint64_t> project_id) {
  const std::uint64_t project = project_id.value_or(kDefaultProjectId);
  // A list of "en" and "de" is stored as "en,de", so a comma inside an element could not be told
  // from a separator.
  const std::string languages = internal::join(chosen_languages, ",");
  auto conn = lock();
  auto tx = Transaction::begin(*conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Only the default project is created on demand; any other id goes into the row as given.
  if (project == kDefaultProjectId) {
    if (auto st = internal::ensure_default_project(*conn); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  auto done = conn->execute(
      "INSERT INTO scans (app_idea, chosen_languages, error_count, project_id, status) "
      "VALUES (?1, ?2, 0, ?3, 'scanning')",
      app_idea, languages, project);
  if (!done) return std::unexpected(std::move(done.error()));
  // Read while the connection is still held, because a later insert on the same connection would
  // replace this value.
  const std::int64_t id = conn->last_insert_rowid();
  if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));
  return id;
}

// Replaces the whole stored list. An id that matches no scan still counts as success, since the
// number of changed rows is not looked at; the status and error count updates behave the same way.
Status Database::save_seed_keywords(std::uint64_t scan_id,
                                    const std::vector<std::string>& seed_keywords) {
  const std::string joined = internal::join(seed_keywords, ",");
  auto conn = lock();
  auto done = conn->execute("UPDATE scans SET seed_keywords = ?1 WHERE id = ?2", joined, scan_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Status Database::update_scan_status(std::uint64_t scan_id, std::string_view status) {
  auto conn = lock();
  auto done = conn->execute("UPDATE scans SET status = ?1 WHERE id = ?2", status, scan_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// Status and stopped flag change in one statement, so no reader sees one without the other.
Status Database::close_stopped_scan(std::uint64_t scan_id, std::string_view status) {
  auto conn = lock();
  auto done =
      conn->execute("UPDATE scans SET status = ?1, stopped = 1 WHERE id = ?2", status, scan_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// The count is the new total and overwrites the old one; it is not added to it.
Status Database::update_scan_error_count(std::uint64_t scan_id, std::uint32_t count) {
  auto conn = lock();
  auto done = conn->execute("UPDATE scans SET error_count = ?1 WHERE id = ?2", count, scan_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// create_scan leaves seed_keywords unset, so COALESCE turns a NULL into empty text and the reader
// can take three plain strings.
Result<ScanMeta> Database::get_scan_meta(std::uint64_t scan_id) {
  auto conn = lock();
  return conn->query_row(
      "SELECT app_idea, chosen_languages, COALESCE(seed_keywords, '') FROM scans WHERE id = ?1",
      [](const Row& row) -> Result<ScanMeta> {
        auto cols = row.columns<std::string, std::string, std::string>();
        if (!cols) return std::unexpected(cols.error());
        auto& [idea, languages, seeds] = *cols;
        return ScanMeta{std::move(idea), std::move(languages), std::move(seeds)};
      },
      scan_id);
}

namespace {

// Both history statements use this reader, so they must return the same eight columns in this
// order. The stopped column arrives as an integer, and any nonzero value means true.
Result<ScanSummary> read_summary(const Row& row) {
  auto cols = row.columns<std::uint64_t, std::string, std::string, std::string, std::uint32_t,
                          std::uint32_t, std::string, std::int64_t>();
  if (!cols) return std::unexpected(cols.error());
  auto& [id, timestamp, idea, languages, results, errors, status, stopped] = *cols;
  return ScanSummary{id,     std::move(timestamp), std::move(idea), std::move(languages), results,
                     errors, std::move(status),    stopped != 0};
}

}  // namespace

// A limit of 20 is bound as 20 and 0 as 0; an absent limit, or one above the signed 64-bit
// maximum, is bound as -1.
Result<std::vector<ScanSummary>> Database::get_scan_history(std::optional<std::uint64_t> project_id,
                                                            std::optional<std::uint64_t> limit) {
  // Only the rows shown are read and counted; SQLite takes a negative limit as none.
  const std::int64_t rows =
      limit && *limit <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
          ? static_cast<std::int64_t>(*limit)
          : -1;
  auto conn = lock();
  // The row limit is the second bound value when a project is given and the first when not.
  if (project_id)
    return conn->query_all(internal::sql::kScanHistoryOfProject, read_summary, *project_id, rows);
  return conn->query_all(internal::sql::kScanHistoryAll, read_summary, rows);
}

Result<std::vector<ScanBrief>> Database::get_all_scans_brief() {
  auto conn = lock();
  return conn->query_all("SELECT id, timestamp, app_idea FROM scans ORDER BY id DESC",
                         [](const Row& row) -> Result<ScanBrief> {
                           auto cols = row.columns<std::uint64_t, std::string, std::string>();
                           if (!cols) return std::unexpected(cols.error());
                           auto& [id, timestamp, idea] = *cols;
                           return ScanBrief{id, std::move(timestamp), std::move(idea)};
                         });
}

// Returns whether a scan row was removed. Both deletions commit together, so a failure in the
// second does not leave the scan without its competitor rows.
Result<bool> Database::delete_scan(std::uint64_t scan_id) {
  auto conn = lock();
  auto tx = Transaction::begin(*conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Competitor rows do not cascade and would block the deletion of their scan, so they go first.
  auto competitors = conn->execute("DELETE FROM competitor_apps WHERE scan_id = ?1", scan_id);
  if (!competitors) return std::unexpected(std::move(competitors.error()));
  auto scans = conn->execute("DELETE FROM scans WHERE id = ?1", scan_id);
  if (!scans) return std::unexpected(std::move(scans.error()));
  if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));
  return *scans > 0;
}

Result<std::vector<std::uint64_t>> Database::scans_in_progress() {
  auto conn = lock();
  return conn->query_all("SELECT id FROM scans WHERE status = 'scanning' ORDER BY id",
                         [](const Row& row) { return row.get<std::uint64_t>(0); });
}

// A scan with at least one stored keyword result becomes 'done', one with none 'error'. False
// means no row changed: the id is unknown or the scan had already left 'scanning'.
Result<bool> Database::close_interrupted_scan(std::uint64_t scan_id) {
  auto conn = lock();
  // One statement, and only while the row is still "scanning": a scan that ended meanwhile
  // keeps the status its run gave it.
  auto done = conn->execute(
      "UPDATE scans SET status = CASE WHEN EXISTS (SELECT 1 FROM keyword_results "
      "WHERE scan_id = ?1) THEN 'done' ELSE 'error' END "
      "WHERE id = ?1 AND status = 'scanning'",
      scan_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return *done > 0;
}

std::filesystem::path Database::database_folder() {
  auto conn = lock();
  const char* file = sqlite3_db_filename(conn->handle(), "main");
  // SQLite gives no file name for an in-memory or temporary database, and the caller then gets an
  // empty path.
  if (file == nullptr || *file == '\0') return {};
  return std::filesystem::path(file).parent_path();
}

}  // namespace kavrel::db
