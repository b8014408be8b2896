// The working state of one scan run and the steps that work on it. Internal to the engine:
// run.cpp drives the steps in order; each step lives in its own source file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/app_metadata.h"
#include "db/keyword_results.h"
#include "db/projects.h"
#include "runtime/seams.h"
#include "scan_engine/listener.h"
#include "scan_engine/scan.h"
#include "scan_engine/search_tasks.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::scan_engine {

inline constexpr std::string_view kLogTarget = "kavrel::scan_engine";
// Fresh age of a search-cache entry.
inline constexpr std::uint32_t kScrapeCacheHours = 24;
// Custom keywords beyond this many are dropped.
inline constexpr std::size_t kMaxCustomKeywords = 50;

using KeywordPair = std::pair<std::string, std::string>;  // (english, translated)

// Language -> keyword pairs. Kept in the order languages were first set, so a scan plans
// its searches language by language as the user listed them; setting a language again
// replaces its pairs in place.
class SeedPairs {
 public:
  void set(const std::string& language, std::vector<KeywordPair> pairs);
  const std::vector<std::pair<std::string, std::vector<KeywordPair>>>& entries() const {
    return entries_;
  }

 private:
  std::vector<std::pair<std::string, std::vector<KeywordPair>>> entries_;
};

// One competitor app as first seen in a search result.
struct CompetitorEntry {
  std::string store;
  std::string app_id;
  std::string title;
  db::AppMetadata metadata;
  std::string language;
};

// "{store}::{app id}" -> the app's first sighting, in the order of first sighting. Only the
// run's own thread touches it.
class CompetitorMap {
 public:
  static std::string key(std::string_view store, std::string_view app_id);
  // False (and no change) when the key is already there.
  bool insert(std::string key, CompetitorEntry entry);
  std::size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, CompetitorEntry>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, CompetitorEntry>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The titles and metadata of a processed step-2 search, by (translated keyword, language,
// store); a later search of the same key replaces the earlier one.
struct SearchHit {
  std::vector<std::string> titles;
  std::vector<db::AppMetadata> metadata;
};
using SearchHits = std::map<std::tuple<std::string, std::string, std::string>, SearchHit>;

// How step 2's searches went, for telling a scan that found nothing because every store
// search failed from one that was stopped or had nothing to search.
struct SearchReport {
  std::size_t planned = 0;
  std::size_t cached = 0;
  std::size_t fetched = 0;  // searches that returned
  std::uint32_t errors = 0;
  std::string last_error;

  bool all_failed() const { return planned > 0 && cached == 0 && fetched == 0 && errors > 0; }
};

struct Run {
  Run(const ScanRequest& request, db::Database& db, ScanListener& listener, const ScanSeams& seams);

  const ScanRequest& request;
  db::Database& db;
  ScanListener& listener;
  runtime::Sleeper& sleeper;
  runtime::Rng& rng;
  StoreReaders readers;  // every member set

  std::int64_t scan_id = 0;
  std::uint32_t error_count = 0;
  std::vector<std::string> seed_keywords;
  SeedPairs seed_pairs;
  std::vector<db::KeywordResult> results;
  CompetitorMap competitor_map;
  SearchHits search_hits;
  // Seed keywords followed by the keywords taken from competitors, without case-insensitive
  // duplicates (step 3).
  std::vector<std::string> combined_keywords;
  SearchReport step2_report;

  void emit(std::string_view step, std::string_view message, float progress) {
    listener.emit(step, message, progress);
  }
  bool cancelled() const { return listener.is_cancelled(); }
  // The stores searched, in order.
  std::vector<std::string> stores() const;
  // The first scan language ("en" when there is none).
  std::string first_language() const;
  SearchContext search_context() const { return SearchContext{readers, sleeper, rng, listener}; }
  // The project the scan row is filed under (the default one when the request names none);
  // the competitor rows of the run carry it.
  std::uint64_t filed_project_id() const {
    return request.project_id.value_or(db::kDefaultProjectId);
  }
  std::uint64_t row_id() const { return static_cast<std::uint64_t>(scan_id); }
};

// ---- Steps --------------------------------------------------------------------------------

void step1_seed_keywords(Run& run);
void step2_competitor_search(Run& run);
void step3_competitor_details(Run& run);
void step4_review_pain_points(Run& run);
void step5_volume_and_difficulty(Run& run);

// ---- Shared by the steps -----------------------------------------------------------------

// The keyword result of a search (volume and difficulty absent).
db::KeywordResult make_keyword_result(const SearchJob& job, const std::vector<std::string>& titles,
                                      const std::vector<db::AppMetadata>& metadata);
// Opportunity as the stored whole percentage (halves away from zero) and its label.
std::uint8_t opportunity_percent(double opportunity);
std::string opportunity_label(double opportunity);

// The list without later entries equal to an earlier one after lowercasing.
std::vector<std::string> dedupe_case_insensitive(const std::vector<std::string>& list);

}  // namespace kavrel::scan_engine
