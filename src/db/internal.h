// Helpers shared by the source files of the database module; not part of its public face.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace kavrel::db::internal {

// Makes sure the default project (id 1) exists before a row that points to it is
// written: a fresh database has no project, and every scan stored without one (and every
// imported scan) would otherwise fail on the foreign key. Call it with the lock held.
Status ensure_default_project(Connection& conn);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Statement texts that tests check with EXPLAIN QUERY PLAN.
namespace sql {

// Counted per scan: a join grouped by scan sorted every result of every scan before the
// newest ones could be listed. The pairs are read from the covering unique index (scan,
// keyword, store, language) without touching the rows or building a joined text per row,
// which also keeps a keyword holding "::" from passing for another pair.
#define KAVREL_SCAN_RESULT_COUNT_SQL                                           \
  "(SELECT COUNT(*) FROM (SELECT DISTINCT kr.translated_keyword, kr.language " \
  "FROM keyword_results kr WHERE kr.scan_id = s.id)) AS result_count"

inline constexpr std::string_view kScanHistoryAll =
    "SELECT s.id, s.timestamp, s.app_idea, s.chosen_languages, " KAVREL_SCAN_RESULT_COUNT_SQL
    ", s.error_count, COALESCE(s.status, 'done'), s.stopped "
    "FROM scans s ORDER BY s.id DESC LIMIT ?1";

inline constexpr std::string_view kScanHistoryOfProject =
    "SELECT s.id, s.timestamp, s.app_idea, s.chosen_languages, " KAVREL_SCAN_RESULT_COUNT_SQL
    ", s.error_count, COALESCE(s.status, 'done'), s.stopped "
    "FROM scans s WHERE s.project_id = ?1 ORDER BY s.id DESC LIMIT ?2";
#undef KAVREL_SCAN_RESULT_COUNT_SQL

inline constexpr std::string_view kScanResults =
    "SELECT language, english_keyword, translated_keyword, opportunity_score, score_label, "
    "top_app_titles_json, store, avg_rating, rating_count, download_count, developer, "
    "category, volume_score, difficulty_score, top_app_urls_json "
    "FROM keyword_results WHERE scan_id = ?1 ORDER BY opportunity_score DESC";

inline constexpr std::string_view kCachedScrape =
    "SELECT results_json FROM scrape_cache "
    "WHERE keyword = ?1 AND language = ?2 AND store = ?3 "
    "AND datetime(cached_at, '+' || ?4 || ' hours') > datetime('now')";

}  // namespace sql

}  // namespace kavrel::db::internal
