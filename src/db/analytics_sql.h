// Statement texts of the trend, analytics, keyword-gap and competitor queries, shared by
// their methods and by the benchmark that looks at their query plans. Not part of the
// module's public face.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::db::internal::sql {

inline constexpr std::string_view kRankHistory =
    "SELECT position, scanned_at, scan_id FROM rank_history "
    "WHERE keyword = ?1 AND language = ?2 AND store = ?3 ORDER BY scanned_at ASC, scan_id ASC";

// The previous value comes from the newest older scan (by id) of the same keyword, language
// and store. No ORDER BY: rows come in the order of the scan index, the insertion order.
inline constexpr std::string_view kRankChanges =
    "SELECT rh.keyword, rh.language, rh.store, rh.position, "
    "(SELECT prev.position FROM rank_history prev "
    "WHERE prev.keyword = rh.keyword AND prev.language = rh.language "
    "AND prev.store = rh.store AND prev.scan_id < rh.scan_id "
    "ORDER BY prev.scan_id DESC LIMIT 1) AS prev_position "
    "FROM rank_history rh WHERE rh.scan_id = ?1";

// Scans of one second keep their id order, and a scan's two stores come in a fixed order.
inline constexpr std::string_view kKeywordTrend =
    "SELECT kr.opportunity_score, s.timestamp, s.id, kr.store "
    "FROM keyword_results kr JOIN scans s ON s.id = kr.scan_id "
    "WHERE kr.translated_keyword = ?1 AND kr.language = ?2 "
    "ORDER BY s.timestamp ASC, s.id ASC, kr.store ASC";

// ?1 is the limit; with a project, ?2 the project id.
std::string top_movers(bool with_project);

// The cursors of the one-pass answers over every scan (analytics_pass.cpp). Each reads
// the results table once, in row order, and none sorts.
inline constexpr std::string_view kScanTimes = "SELECT id, timestamp FROM scans";
inline constexpr std::string_view kScanIds = "SELECT id FROM scans";
inline constexpr std::string_view kResultsInRowOrder =
    "SELECT scan_id, translated_keyword, language, opportunity_score "
    "FROM keyword_results ORDER BY id";
// ?1 is the language.
// The top movers' cursor: the same rows with the store.
inline constexpr std::string_view kResultsWithStoreInRowOrder =
    "SELECT scan_id, translated_keyword, language, opportunity_score, store "
    "FROM keyword_results ORDER BY id";
inline constexpr std::string_view kResultsOfLanguage =
    "SELECT scan_id, translated_keyword, language, opportunity_score "
    "FROM keyword_results WHERE language = ?1";

// The statements of get_analytics in the order they run. All but total_scans take the
// project id (when given) and then the language (when given) as their parameters; total_scans
// takes only the project id.
struct AnalyticsStatements {
  std::string total_scans;
  std::string total_keywords;
  std::string avg_score;
  std::string top_keywords;
  std::string language_dist;
  std::string score_high;
  std::string score_medium;
  std::string score_low;
};
AnalyticsStatements analytics(bool with_project, bool with_language);

inline constexpr std::string_view kProjectKeywordsOfLanguage =
    "SELECT DISTINCT kr.translated_keyword FROM keyword_results kr "
    "JOIN scans s ON s.id = kr.scan_id "
    "WHERE s.project_id = ?1 AND kr.store = ?2 AND kr.language = ?3 "
    "ORDER BY kr.opportunity_score DESC LIMIT ?4";

inline constexpr std::string_view kProjectKeywordsAllLanguages =
    "SELECT DISTINCT kr.translated_keyword FROM keyword_results kr "
    "JOIN scans s ON s.id = kr.scan_id "
    "WHERE s.project_id = ?1 AND kr.store = ?2 "
    "ORDER BY kr.opportunity_score DESC LIMIT ?3";

inline constexpr std::string_view kProjectKeywordsWithScores =
    "SELECT kr.translated_keyword, MAX(kr.opportunity_score) AS best_score "
    "FROM keyword_results kr JOIN scans s ON s.id = kr.scan_id "
    "WHERE s.project_id = ?1 AND kr.store = ?2 AND kr.language = ?3 "
    "GROUP BY kr.translated_keyword ORDER BY best_score DESC LIMIT ?4";

// LENGTH counts characters, not bytes.
inline constexpr std::string_view kKeywordGaps =
    "WITH ranked AS ("
    "SELECT kr.translated_keyword, kr.english_keyword, kr.opportunity_score, "
    "kr.top_app_titles_json, kr.top_app_urls_json, kr.volume_score, kr.difficulty_score, "
    "ROW_NUMBER() OVER (PARTITION BY kr.translated_keyword "
    "ORDER BY s.timestamp DESC, kr.id DESC) AS rn "
    "FROM keyword_results kr JOIN scans s ON s.id = kr.scan_id "
    "WHERE s.project_id = ?1 AND kr.store = ?2 AND kr.language = ?3 "
    "AND LENGTH(kr.translated_keyword) BETWEEN 2 AND 40 "
    "AND instr(kr.translated_keyword, '\"') = 0 AND instr(kr.translated_keyword, '[') = 0 "
    "AND instr(kr.translated_keyword, ']') = 0 AND instr(kr.translated_keyword, '{') = 0 "
    "AND instr(kr.translated_keyword, '}') = 0) "
    "SELECT translated_keyword, english_keyword, opportunity_score, top_app_titles_json, "
    "top_app_urls_json, volume_score, difficulty_score FROM ranked WHERE rn = 1 "
    "ORDER BY opportunity_score DESC";

inline constexpr std::string_view kCompetitorApps =
    "SELECT app_id, name, store, description, developer, avg_rating, rating_count, "
    "download_count, category, store_url, language FROM competitor_apps "
    "WHERE scan_id = ?1 ORDER BY name";

// The competitor rows of a project: those tagged with it, and those that older versions
// tagged 0 for a scan filed under it (a scan started without a project).
#define KAVREL_OF_PROJECT(ca)                               \
  "(" ca "project_id = ?1 OR (" ca "project_id = 0 AND " ca \
  "scan_id IN (SELECT s.id FROM scans s WHERE s.project_id = ?1)))"

inline constexpr std::string_view kProjectCompetitors =
    "SELECT app_id, name, store, description, developer, avg_rating, rating_count, "
    "download_count, category, store_url, language, scan_id FROM competitor_apps "
    "WHERE " KAVREL_OF_PROJECT("") " ORDER BY name COLLATE NOCASE";

inline constexpr std::string_view kCompetitorFresh =
    "SELECT COUNT(*) FROM competitor_apps WHERE app_id = ?1 AND store = ?2 "
    "AND LENGTH(description) > 0 AND updated_at > datetime('now', ?3)";

// Columns of a group that are neither grouped nor aggregated come from one of its rows, as
// SQLite picks it. The described names are gathered once into `described`, which SQLite
// indexes on the fly: there is no index on names, so a plain correlated NOT EXISTS would
// scan the whole table again for every row of the project (and a row-value NOT IN does the
// same, since it cannot rule out NULLs).
inline constexpr std::string_view kCompetitorsWithoutDescription =
    "WITH described AS MATERIALIZED (SELECT other.name COLLATE NOCASE AS name, "
    "other.store AS store FROM competitor_apps other WHERE LENGTH(other.description) > 0) "
    "SELECT ca.scan_id, ca.app_id, ca.name, ca.store, ca.language FROM competitor_apps ca "
    "WHERE " KAVREL_OF_PROJECT("ca.") " AND ca.app_id <> ca.name "
    "AND (ca.description IS NULL OR LENGTH(ca.description) = 0) "
    "AND NOT EXISTS (SELECT 1 FROM described d "
    "WHERE d.name = ca.name COLLATE NOCASE AND d.store = ca.store) "
    "GROUP BY ca.name COLLATE NOCASE, ca.store "
    "ORDER BY ca.rating_count DESC NULLS LAST, ca.name";
#undef KAVREL_OF_PROJECT

inline constexpr std::string_view kLatestCompetitorKeywordScan =
    "SELECT ck.scan_id FROM competitor_keywords ck JOIN scans s ON s.id = ck.scan_id "
    "WHERE s.project_id = ?1 AND ck.store = ?2 AND ck.language = ?3 "
    "ORDER BY s.timestamp DESC LIMIT 1";

inline constexpr std::string_view kCompetitorKeywordsOfScan =
    "SELECT keyword, GROUP_CONCAT(competitor_name, '||') AS competitors "
    "FROM competitor_keywords WHERE scan_id = ?1 AND store = ?2 AND language = ?3 "
    "GROUP BY keyword ORDER BY COUNT(*) DESC, keyword ASC";

}  // namespace kavrel::db::internal::sql
