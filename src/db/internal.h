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

inline constexpr std::string_view kScanHistoryAll =
    "SELECT s.id, s.timestamp, s.app_idea, s.chosen_languages, "
    "COUNT(DISTINCT kr.translated_keyword || '::' || kr.language) AS result_count, "
    "s.error_count, COALESCE(s.status, 'done') "
    "FROM scans s LEFT JOIN keyword_results kr ON kr.scan_id = s.id "
    "GROUP BY s.id ORDER BY s.id DESC";

inline constexpr std::string_view kScanHistoryOfProject =
    "SELECT s.id, s.timestamp, s.app_idea, s.chosen_languages, "
    "COUNT(DISTINCT kr.translated_keyword || '::' || kr.language) AS result_count, "
    "s.error_count, COALESCE(s.status, 'done') "
    "FROM scans s LEFT JOIN keyword_results kr ON kr.scan_id = s.id "
    "WHERE s.project_id = ?1 "
    "GROUP BY s.id ORDER BY s.id DESC";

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
