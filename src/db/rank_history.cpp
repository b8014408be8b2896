// Rank history, rank changes of a scan, keyword trends and top movers.

#include "db/rank_history.h"

#include <fmt/format.h>

#include "db/analytics_pass.h"
#include "db/analytics_sql.h"
#include "db/database.h"

namespace kavrel::db {

namespace internal::sql {

std::string top_movers(bool with_project) {
  // A keyword's results are ranked within one store and language: one scan holds a result
  // per store, and pairing those would report the gap between the stores as a change over
  // time. Each partition holds at most one row per scan, so ranking by the scan's time (and
  // its id among scans of one second) puts the newest result first and the one of the scan
  // before second.
  //
  // Two choices keep this fast on large tables without changing the answer:
  // - The unary "+" on the partition keys stops SQLite from walking the keyword index to
  //   avoid a sort: that walk fetches every result row in random order, about twice as slow
  //   as one pass over the table followed by the sort.
  // - `changes` pairs each keyword's first and second row by grouping rather than by joining
  //   `ranked` with itself: the join made SQLite store every ranked row and, for one
  //   project, compare them all pairwise.
  return fmt::format(
      "WITH ranked AS ("
      "SELECT kr.translated_keyword, kr.language, kr.store, kr.opportunity_score, kr.scan_id, "
      "ROW_NUMBER() OVER (PARTITION BY +kr.translated_keyword, +kr.language, +kr.store "
      "ORDER BY s.timestamp DESC, s.id DESC) AS rn "
      "FROM keyword_results kr JOIN scans s ON s.id = kr.scan_id{}), "
      "changes AS ("
      "SELECT translated_keyword AS keyword, language, store, "
      "MAX(CASE WHEN rn = 1 THEN opportunity_score END) AS latest_score, "
      "MAX(CASE WHEN rn = 2 THEN opportunity_score END) AS prev_score, "
      "MAX(CASE WHEN rn = 1 THEN scan_id END) AS latest_scan_id "
      "FROM ranked WHERE rn <= 2 GROUP BY translated_keyword, language, store "
      "HAVING COUNT(*) = 2) "
      "SELECT keyword, language, latest_score, prev_score, "
      "CAST(latest_score AS INTEGER) - CAST(prev_score AS INTEGER) AS delta, store, "
      "latest_scan_id FROM changes "
      "ORDER BY ABS(delta) DESC LIMIT ?1",
      with_project ? " WHERE s.project_id = ?2" : "");
}

}  // namespace internal::sql

namespace internal {

Result<TopMover> read_top_mover(const Row& row) {
  auto cols = row.columns<std::string, std::string, std::uint8_t, std::uint8_t, std::int32_t,
                          std::string, std::uint64_t>();
  if (!cols) return std::unexpected(cols.error());
  auto& [keyword, language, latest, previous, delta, store, scan_id] = *cols;
  return TopMover{
      std::move(keyword), std::move(language), latest, previous, delta, std::move(store), scan_id};
}

}  // namespace internal

Status Database::save_rank_entry(std::string_view keyword, std::string_view language,
                                 std::string_view store, std::uint32_t position,
                                 std::uint64_t scan_id) {
  auto conn = lock();
  auto done = conn->execute(
      "INSERT INTO rank_history (keyword, language, store, position, scan_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      keyword, language, store, position, scan_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::vector<RankHistoryPoint>> Database::get_rank_history(std::string_view keyword,
                                                                 std::string_view language,
                                                                 std::string_view store) {
  auto conn = lock();
  return conn->query_all(
      internal::sql::kRankHistory,
      [](const Row& row) -> Result<RankHistoryPoint> {
        auto cols = row.columns<std::uint32_t, std::string, std::uint64_t>();
        if (!cols) return std::unexpected(cols.error());
        auto& [position, scanned_at, scan_id] = *cols;
        return RankHistoryPoint{position, std::move(scanned_at), scan_id};
      },
      keyword, language, store);
}

Result<std::vector<RankChange>> Database::get_rank_changes_for_scan_detailed(
    std::uint64_t scan_id) {
  auto conn = lock();
  return conn->query_all(
      internal::sql::kRankChanges,
      [](const Row& row) -> Result<RankChange> {
        auto cols = row.columns<std::string, std::string, std::string, std::uint32_t,
                                std::optional<std::uint32_t>>();
        if (!cols) return std::unexpected(cols.error());
        auto& [keyword, language, store, position, previous] = *cols;
        // Wrapping 32-bit difference: positions span the whole unsigned range.
        const std::int32_t delta = previous ? static_cast<std::int32_t>(position - *previous) : 0;
        return RankChange{
            std::move(keyword),   std::move(language), std::move(store), position, delta,
            !previous.has_value()};
      },
      scan_id);
}

Result<std::vector<KeywordTrendPoint>> Database::get_keyword_trend(
    std::string_view translated_keyword, std::string_view language) {
  auto conn = lock();
  return conn->query_all(
      internal::sql::kKeywordTrend,
      [](const Row& row) -> Result<KeywordTrendPoint> {
        auto cols = row.columns<std::uint8_t, std::string, std::uint64_t, std::string>();
        if (!cols) return std::unexpected(cols.error());
        auto& [score, timestamp, scan_id, store] = *cols;
        return KeywordTrendPoint{score, std::move(timestamp), scan_id, std::move(store)};
      },
      translated_keyword, language);
}

Result<std::vector<TopMover>> Database::get_top_movers(std::uint32_t limit,
                                                       std::optional<std::uint64_t> project_id) {
  const std::string sql = internal::sql::top_movers(project_id.has_value());
  auto conn = lock();
  if (project_id) return conn->query_all(sql, internal::read_top_mover, limit, *project_id);
  // Over every scan the statement sorts all results by their scan's time; one pass that
  // keeps each keyword's two newest results gives the same movers.
  auto movers = internal::top_movers_in_one_pass(*conn, limit);
  if (!movers) return std::unexpected(std::move(movers.error()));
  if (*movers) return std::move(**movers);
  return conn->query_all(sql, internal::read_top_mover, limit);
}

}  // namespace kavrel::db
