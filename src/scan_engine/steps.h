// The five steps of a scan and the working state of one run that they share. Internal to
// the engine: run_full_scan.cpp drives the steps in order; each step lives in a source file
// named after it (seed_keywords, competitor_search, competitor_details, review_pain_points,
// volume_and_difficulty).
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

#include "db/keyword_results.h"
#include "runtime/seams.h"
#include "scan_engine/listener.h"
#include "scan_engine/scan.h"
#include "scan_engine/search_tasks.h"
#include "store/store.h"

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
  store::AppMetadata metadata;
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
  std::vector<store::AppMetadata> metadata;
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

// The failures a run counts, by kind: their total is the scan row's error count, and the
// closing message names them.
struct FailureTally {
  std::uint32_t store_lookups = 0;  // step-2 searches and step-3 detail fetches
  // The names of the languages whose brainstorm failed (step 1), and the last error.
  std::vector<std::string> brainstorms;
  std::string last_brainstorm_error;
  bool extraction = false;       // step 3's keyword extraction
  bool review_analysis = false;  // step 4's review analysis

  std::uint32_t total() const;
  // "{n} search errors (some store lookups failed)" when only store lookups failed, else
  // "{n} errors (...)" naming each kind, e.g. "1 error (brainstorm failed for German)".
  std::string summary() const;
};

struct Run {
  Run(const ScanRequest& request, db::Database& db, ScanListener& listener, const ScanSeams& seams);

  const ScanRequest& request;
  db::Database& db;
  ScanListener& listener;
  runtime::Sleeper& sleeper;
  runtime::Rng& rng;
  gp_http::CookieCache own_cookies;  // used when the seams bring none
  gp_http::CookieCache& cookies;
  StoreReaders readers;  // every member set

  std::int64_t scan_id = 0;
  FailureTally failures;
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
  std::uint64_t project_id_or_zero() const { return request.project_id.value_or(0); }
  std::uint64_t row_id() const { return static_cast<std::uint64_t>(scan_id); }
};

// ---- Steps --------------------------------------------------------------------------------

void step1_seed_keywords(Run& run);          // seed_keywords.cpp
void step2_competitor_search(Run& run);      // competitor_search.cpp
void step3_competitor_details(Run& run);     // competitor_details.cpp
void step4_review_pain_points(Run& run);     // review_pain_points.cpp
void step5_volume_and_difficulty(Run& run);  // volume_and_difficulty.cpp

// ---- Shared by the steps (keyword_result.cpp) --------------------------------------------

// The keyword result of a search (volume and difficulty absent).
db::KeywordResult make_keyword_result(const SearchJob& job, const std::vector<std::string>& titles,
                                      const std::vector<store::AppMetadata>& metadata);
// Opportunity as the stored whole percentage (halves away from zero) and its label.
std::uint8_t opportunity_percent(double opportunity);
std::string opportunity_label(double opportunity);

// The list without later entries equal to an earlier one after lowercasing.
std::vector<std::string> dedupe_case_insensitive(const std::vector<std::string>& list);

}  // namespace kavrel::scan_engine
