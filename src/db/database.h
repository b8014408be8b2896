// The application's database: one SQLite connection to `kavrel.db` behind one lock.
//
// Every method takes the lock for its whole run, prepares its statements afresh, binds
// every value as a parameter and hands database errors back unchanged. A method that writes
// more than one statement for one user action (deleting a project or a scan, the import,
// creating a listing...) runs them in one transaction: it commits all or nothing, also
// when the process dies part-way, and another process never sees it half done.
//
// Layout: this header declares the class; each group of methods lives in its own source
// file (scans.cpp, keyword_results.cpp, ...) next to a header of the same name holding
// that group's records and their JSON forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/ai_usage.h"
#include "db/analytics.h"
#include "db/cli_clients.h"
#include "db/competitor_keywords.h"
#include "db/competitor_reviews.h"
#include "db/competitors.h"
#include "db/data_export.h"
#include "db/data_import.h"
#include "db/favorites.h"
#include "db/keyword_results.h"
#include "db/project_keywords.h"
#include "db/projects.h"
#include "db/rank_history.h"
#include "db/review_insights.h"
#include "db/scans.h"
#include "db/screenshot_projects.h"
#include "db/search_cache.h"
#include "db/sqlite.h"
#include "db/store_listings.h"

namespace kavrel::db {

// The schema version that init brings every file to.
inline constexpr int kSchemaVersion = 31;
inline constexpr std::string_view kDatabaseFileName = "kavrel.db";
// How long a statement waits for a lock held by another process before it fails.
inline constexpr int kBusyTimeoutMs = 5000;

class Database {
 public:
  // Creates `data_dir` if needed, opens or creates `kavrel.db` in it and migrates the
  // schema to kSchemaVersion. The file and its -wal and -shm companions are the owner's
  // alone (0600; looser ones are tightened). Each migration commits together with its
  // version row, and two processes starting at once migrate once.
  static Result<Database> init(const std::filesystem::path& data_dir);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() = default;

  // ---- Scans (scans.cpp) -----------------------------------------------------------------
  // Creates a scan in state "scanning"; without a project it belongs to the default project.
  Result<std::int64_t> create_scan(std::string_view app_idea,
                                   const std::vector<std::string>& chosen_languages,
                                   std::optional<std::uint64_t> project_id);
  Status save_seed_keywords(std::uint64_t scan_id, const std::vector<std::string>& seed_keywords);
  Status update_scan_status(std::uint64_t scan_id, std::string_view status);
  // Sets the status of a scan that ended by a stop request and marks it as stopped.
  Status close_stopped_scan(std::uint64_t scan_id, std::string_view status);
  Status update_scan_error_count(std::uint64_t scan_id, std::uint32_t count);
  Result<ScanMeta> get_scan_meta(std::uint64_t scan_id);
  // Newest first; only the project's scans when one is given; at most `limit` of them.
  Result<std::vector<ScanSummary>> get_scan_history(
      std::optional<std::uint64_t> project_id, std::optional<std::uint64_t> limit = std::nullopt);
  Result<std::vector<ScanBrief>> get_all_scans_brief();
  // True when the scan existed. Its competitor rows go first (they have no cascade); all or
  // nothing.
  Result<bool> delete_scan(std::uint64_t scan_id);
  // Scans still marked "scanning", lowest id first.
  Result<std::vector<std::uint64_t>> scans_in_progress();
  // Closes a scan left "scanning" the way a stopped scan closes: "done" when it has results,
  // "error" without. A scan in any other state is left as it is; true when this call closed it.
  Result<bool> close_interrupted_scan(std::uint64_t scan_id);
  // The folder holding the database file; empty for a database without a file.
  std::filesystem::path database_folder();

  // ---- Keyword results (keyword_results.cpp) ---------------------------------------------
  // Replaces an existing row of the same scan, translated keyword, store and language.
  Status save_keyword_result(std::uint64_t scan_id, const KeywordResult& result);
  // Highest opportunity score first.
  Result<std::vector<KeywordResult>> get_scan_results(std::uint64_t scan_id);

  // ---- Search cache (search_cache.cpp) ---------------------------------------------------
  // The entry's text when it was written less than `ttl_hours` hours ago.
  Result<std::optional<std::string>> get_cached_scrape(std::string_view keyword,
                                                       std::string_view language,
                                                       std::string_view store,
                                                       std::uint32_t ttl_hours);
  Status set_cached_scrape(std::string_view keyword, std::string_view language,
                           std::string_view store, std::string_view results_json);
  // Number of entries, expired ones included.
  Result<std::uint64_t> cache_size();
  // Removes every entry and returns how many there were.
  Result<std::uint64_t> clear_cache();

  // ---- Projects (projects.cpp) -----------------------------------------------------------
  Result<std::int64_t> create_project(std::string_view name, std::string_view description);
  // Ascending id.
  Result<std::vector<Project>> get_projects();
  // True when a project had that id.
  Result<bool> update_project(std::uint64_t id, std::string_view name,
                              std::string_view description);
  // Deletes the project with its competitor apps, scans and their results, all or nothing;
  // true when the project row itself was deleted. Id 0 ("no project") deletes nothing.
  Result<bool> delete_project(std::uint64_t id);

  // ---- Command-line clients (cli_clients.cpp) --------------------------------------------
  Result<std::int64_t> insert_cli_client(std::string_view name, std::string_view keychain_ref);
  // Newest created_at first; clients of the same second newest id first.
  Result<std::vector<CliClient>> list_cli_clients();
  // Deletes the client and hands back its keychain reference; an unknown id is the
  // "Query returned no rows" error.
  Result<std::string> delete_cli_client(std::uint64_t id);
  Status update_last_used_step(std::uint64_t client_id, std::uint64_t step);
  // Stores `step` as the client's last_used_step only while the stored one is lower, in one
  // statement, so that two processes can't both accept one code: true when this call
  // stored it, false when the step was already used (or the client is gone).
  // (cli_client_steps.cpp)
  Result<bool> claim_last_used_step(std::uint64_t client_id, std::uint64_t step);

  // ---- AI usage log (ai_usage.cpp) -------------------------------------------------------
  Status log_ai_usage(std::string_view operation, std::uint32_t prompt_tokens,
                      std::uint32_t completion_tokens, std::uint32_t total_tokens,
                      std::string_view model);
  // Per operation, largest total first; `since` is a date YYYY-MM-DD compared as text.
  Result<std::vector<AiUsageSummaryRow>> get_ai_usage_summary(
      std::optional<std::string_view> since);
  // Per UTC day over the last `days` days (to the second), newest day first.
  Result<std::vector<AiUsageDailyRow>> get_ai_usage_daily(std::uint32_t days);
  // The same over the rows created at or after `since` ("YYYY-MM-DD HH:MM:SS", compared as
  // text), or over all rows: for a caller that reads the clock itself.
  Result<std::vector<AiUsageDailyRow>> get_ai_usage_daily_since(
      std::optional<std::string_view> since);

  // ---- Rank history (rank_history.cpp) ---------------------------------------------------
  // Adds one entry; the scan records a result's opportunity score as its position.
  Status save_rank_entry(std::string_view keyword, std::string_view language,
                         std::string_view store, std::uint32_t position, std::uint64_t scan_id);
  // Entries of exactly that keyword, language and store, oldest scanned_at first.
  Result<std::vector<RankHistoryPoint>> get_rank_history(std::string_view keyword,
                                                         std::string_view language,
                                                         std::string_view store);
  // Every entry of the scan against the nearest older scan (by id) that recorded it.
  Result<std::vector<RankChange>> get_rank_changes_for_scan_detailed(std::uint64_t scan_id);
  // The keyword's opportunity score in every scan (each store its own point), oldest scan
  // timestamp first.
  Result<std::vector<KeywordTrendPoint>> get_keyword_trend(std::string_view translated_keyword,
                                                           std::string_view language);
  // Keywords by the absolute change between their two newest results, largest first; only
  // the project's scans when one is given.
  Result<std::vector<TopMover>> get_top_movers(std::uint32_t limit,
                                               std::optional<std::uint64_t> project_id);

  // ---- Analytics (analytics.cpp) ---------------------------------------------------------
  // Figures over the keyword results, narrowed to a project and a language when given (an
  // empty language is none); total_scans ignores the language.
  Result<Analytics> get_analytics(std::optional<std::uint64_t> project_id,
                                  std::optional<std::string_view> language);

  // ---- Project keywords (project_keywords.cpp) -------------------------------------------
  // Distinct translated keywords of the project's results in the store (and language),
  // highest opportunity score first.
  Result<std::vector<std::string>> get_project_keywords(std::uint64_t project_id,
                                                        std::string_view store,
                                                        std::optional<std::string_view> language,
                                                        std::uint32_t limit);
  // Each keyword with its best score, highest first.
  Result<std::vector<KeywordScore>> get_project_keywords_with_scores(std::uint64_t project_id,
                                                                     std::string_view store,
                                                                     std::string_view language,
                                                                     std::uint32_t limit);
  // The newest result of every clean keyword (2 to 40 characters, no quote, bracket or
  // brace), highest opportunity score first.
  Result<std::vector<KeywordGapRow>> get_keyword_gaps(std::uint64_t project_id,
                                                      std::string_view store,
                                                      std::string_view language);

  // ---- Competitor apps (competitors.cpp) --------------------------------------------------
  // Inserts the app unless the scan already has it for that store (then nothing changes).
  Status save_competitor_app(std::uint64_t scan_id, std::string_view app_id, std::string_view name,
                             std::string_view store, std::string_view description,
                             const std::optional<std::string>& developer,
                             std::optional<double> avg_rating,
                             std::optional<std::uint64_t> rating_count,
                             const std::optional<std::string>& download_count,
                             const std::optional<std::string>& category,
                             const std::optional<std::string>& store_url, std::string_view language,
                             std::uint64_t project_id);
  Status save_competitor_app(std::uint64_t scan_id, const CompetitorApp& app,
                             std::uint64_t project_id);
  // True when any row of the app and store has a description updated within `days` days;
  // every failure is false.
  bool is_competitor_fresh(std::string_view app_id, std::string_view store, std::uint32_t days);
  Status update_competitor_app_id(std::uint64_t scan_id, std::string_view current_app_id,
                                  std::string_view store, std::string_view new_app_id,
                                  std::string_view store_url);
  // Description and language always; each absent figure keeps its stored value.
  Status update_competitor_detail(std::uint64_t scan_id, std::string_view app_id,
                                  std::string_view store, std::string_view description,
                                  std::string_view language,
                                  const std::optional<std::string>& developer,
                                  std::optional<double> avg_rating,
                                  std::optional<std::uint64_t> rating_count,
                                  const std::optional<std::string>& download_count,
                                  const std::optional<std::string>& category);
  Status update_competitor_description(std::uint64_t scan_id, std::string_view app_id,
                                       std::string_view store, std::string_view description,
                                       std::string_view language);
  // Ordered by name in byte order.
  Result<std::vector<CompetitorApp>> get_competitor_apps(std::uint64_t scan_id);
  // One entry per name (any letter case) and store, the richest row of each, in the order
  // the names first appear case-insensitively; unreadable rows are skipped.
  Result<std::vector<ProjectCompetitor>> get_project_competitors(std::uint64_t project_id);
  // One stub per name (any letter case) and store that has no description anywhere; most
  // rated first.
  Result<std::vector<CompetitorStub>> get_competitors_without_description(std::uint64_t project_id);

  // ---- Competitor reviews and insights (competitor_reviews.cpp) --------------------------
  // Every call adds a row.
  Status save_competitor_review(std::uint64_t scan_id, std::string_view app_id,
                                std::string_view store, std::uint8_t rating,
                                std::string_view review_text,
                                const std::optional<std::string>& author);
  // The scan's reviews rated 3 or less, lowest rating first.
  Result<std::vector<CompetitorReview>> get_all_low_star_reviews(std::uint64_t scan_id);
  Status save_review_insight(std::uint64_t scan_id, std::string_view label,
                             std::string_view description, std::string_view severity,
                             const std::vector<std::string>& keywords,
                             const std::vector<std::string>& source_apps);
  Status save_review_insight(std::uint64_t scan_id, const ReviewInsight& insight);
  // In insertion order; a damaged stored list reads as an empty list.
  Result<std::vector<ReviewInsight>> get_review_insights(std::uint64_t scan_id);

  // ---- Competitor keywords (competitor_keywords.cpp) -------------------------------------
  // A pair the scan already holds for that store and language stays as it is.
  Status save_competitor_keyword(std::uint64_t scan_id, std::string_view keyword,
                                 std::string_view competitor_name, std::string_view store,
                                 std::string_view language);
  // Every failure is false.
  bool has_competitor_keywords(std::uint64_t scan_id, std::string_view store,
                               std::string_view language);
  // The keywords of the project's newest scan that holds any for the store and language,
  // most competitors first; empty when there is no such scan.
  Result<std::vector<CompetitorKeywordGap>> get_competitor_keyword_gaps(std::uint64_t project_id,
                                                                        std::string_view store,
                                                                        std::string_view language);

  // ---- Favourites (favorites.cpp) --------------------------------------------------------
  // Returns the new row id. An entry with the keyword, language and store of a stored one
  // replaces it (the old id is gone); entries without a store never collide. The entry's id
  // and created_at are not used.
  Result<std::int64_t> add_favorite(const FavoriteEntry& entry);
  // Newest created_at first.
  Result<std::vector<FavoriteEntry>> get_favorites();
  // True when a row was deleted.
  Result<bool> delete_favorite(std::uint64_t id);

  // ---- Export and import (data_export.cpp, data_import.cpp) ------------------------------
  // The export document's text (see data_export.h). A row that cannot be read ends the
  // export with an error naming its table, rather than leaving it out of the backup.
  Result<std::string> export_all_data();
  // Adds what the document holds and the database does not; text that is not JSON is the
  // error "Invalid JSON: ..." (kind InvalidInput) and touches nothing. All or nothing: a
  // failure part-way leaves the database as it was.
  Result<ImportCounts> import_data(std::string_view json_text);

  // ---- Store listings (store_listings.cpp) -----------------------------------------------
  // Stores a new listing (its id and timestamps are ignored) and reads it back. Group 0
  // starts a group of its own: the new id becomes its listing_group_id.
  Result<StoreListing> create_listing(const StoreListing& listing);
  // Stores a new language of the source listing's group (the listing's own group number is
  // ignored) and reads it back. A source in group 0 first becomes the head of a group of its
  // own, in the same transaction. An unknown source is the "Query returned no rows" error
  // and stores nothing.
  Result<StoreListing> create_listing_in_group_of(std::uint64_t source_id,
                                                  const StoreListing& listing);
  // Updates everything but project, store, language and created_at; an unknown id changes
  // nothing and succeeds.
  Status save_listing(const StoreListing& listing);
  // An unknown id is the "Query returned no rows" error.
  Result<StoreListing> get_listing_by_id(std::uint64_t id);
  // Newest updated_at first.
  Result<std::vector<StoreListing>> get_all_listings();
  Result<std::vector<ListingSummary>> get_all_listings_summary();
  // Ordered by store, then language.
  Result<std::vector<StoreListing>> get_project_listings(std::uint64_t project_id);
  // The listings of a group, ordered by language.
  Result<std::vector<StoreListing>> get_listing_siblings(std::uint64_t group_id);
  // The stored listing of the project, store and language, or a new empty one in a group of
  // its own (built in memory: empty timestamps until read again).
  Result<StoreListing> get_or_create_listing(std::uint64_t project_id, std::string_view store,
                                             std::string_view language);
  // create_listing for a new language of a group: when the listing's group is not 0 and
  // already holds a listing whose language equals the new one byte for byte (any store),
  // nothing is stored and that listing (the oldest) comes back with `created` false. The
  // check runs in the insert's own transaction under the write lock, so two callers adding
  // one language to one group at once (threads or processes) can't both succeed.
  Result<GroupInsert> create_listing_unless_language_taken(const StoreListing& listing);
  // Sets the app address of every listing of the group; returns how many changed. Group 0
  // (no group) changes nothing.
  Result<std::uint64_t> update_group_app_url(std::uint64_t group_id, std::string_view app_url);
  // Only the row itself: the group's other listings keep their group number. True when a
  // row was deleted.
  Result<bool> delete_listing(std::uint64_t id);

  // ---- Screenshot projects (screenshot_projects.cpp) -------------------------------------
  // Id 0 inserts and returns the new id; any other id updates that row (an unknown one
  // changes nothing) and is returned as given.
  Result<std::uint64_t> save_screenshot_project(const ScreenshotProject& project);
  // An unknown id is the "Query returned no rows" error.
  Result<ScreenshotProject> get_screenshot_project(std::uint64_t id);
  // The overview, newest updated_at first, with "[]" and "{}" in place of the slides and
  // image assets (which are not read).
  Result<std::vector<ScreenshotProject>> get_screenshot_projects();
  Status delete_screenshot_project(std::uint64_t id);

 private:
  explicit Database(Connection conn) : conn_(std::move(conn)) {}

  // The connection, reachable only while the lock is held: `auto conn = lock();` then
  // `conn->prepare(...)`. Hold one for a method's whole run and never take a second.
  class Locked {
   public:
    explicit Locked(Database& db) : guard_(db.mutex_), conn_(&db.conn_) {}
    Connection* operator->() const { return conn_; }
    Connection& operator*() const { return *conn_; }

   private:
    std::unique_lock<std::mutex> guard_;
    Connection* conn_;
  };
  Locked lock() { return Locked(*this); }

  std::mutex mutex_;
  Connection conn_;
};

}  // namespace kavrel::db
