// One keyword scan from start to end: the request, the store readers it reaches through a
// replaceable table, and run_full_scan.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"
#include "db/keyword_results.h"
#include "gp_http/cookies.h"
#include "gp_http/records.h"
#include "runtime/seams.h"
#include "scan_engine/listener.h"
#include "store/store.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::scan_engine {

inline constexpr std::string_view kGooglePlay = store::name(store::Store::GooglePlay);
inline constexpr std::string_view kAppStore = store::name(store::Store::AppStore);

// What to scan. Callers fill the fields by name.
struct ScanRequest {
  // The app idea: shown in the first message, stored in the scan row, brainstormed from.
  std::string idea;
  // Language codes; step 1 works per language in this order.
  std::vector<std::string> languages;
  // Every AI call of the scan, the connectivity check included.
  ai::AIConfig ai_config;
  // Brainstormed keywords kept per language (the first ones); 0 keeps none. Not applied to
  // custom keywords.
  std::uint32_t max_keywords = 10;
  // Present (also when empty): these replace brainstorming (the first 50 are used) and the
  // AI connectivity check is skipped.
  std::optional<std::vector<std::string>> custom_keywords;
  // Stored with the scan row; the competitor rows carry it (0 when absent).
  std::optional<std::uint64_t> project_id;
  // Present: the only store searched, used verbatim as the store name ("Google Play" goes to
  // Google Play, any other text to the App Store). Absent: Google Play, then App Store.
  std::optional<std::string> store;
  // Browser for the cookie bootstrap; absent leaves the choice to the bootstrap.
  std::optional<std::string> chrome_path;
  // Window mode of the cookie bootstrap; absent means headless.
  std::optional<bool> headless;
};

// A finished scan: the scan row's id (0 when the run deleted the row again) and the results
// in the order they were produced.
struct ScanOutcome {
  std::int64_t scan_id = 0;
  std::vector<db::KeywordResult> results;
};

using ScanResult = std::expected<ScanOutcome, std::string>;

// The outside services a scan reads the stores through. An empty member means the real
// reader; tests replace the members they need. Members are called from several threads at
// once and must be safe for that.
struct StoreReaders {
  using Search = std::function<std::expected<gp_http::StoreSearchResult, std::string>(
      std::string_view keyword, std::string_view language)>;
  using Detail = std::function<std::expected<gp_http::AppDetail, std::string>(
      std::string_view app_id, std::string_view language)>;
  using Reviews = std::function<std::expected<std::vector<gp_http::StoreReview>, std::string>(
      std::string_view app_id, std::string_view language, std::uint8_t sort, std::uint32_t count)>;
  using Suggestions = std::function<std::expected<std::vector<std::string>, std::string>(
      std::string_view term, std::string_view language)>;
  using CookiesCached = std::function<bool()>;
  using Bootstrap = std::function<std::expected<std::string, std::string>(
      const std::optional<std::string>& chrome_path, bool headless)>;
  // A search-volume estimate (5 to 100) that waits through the given seams.
  using Volume = std::function<double(std::string_view keyword, std::string_view language,
                                      runtime::Sleeper& sleeper, runtime::Rng& rng)>;

  Search search_google_play;        // gp_http::search_google_play_http
  Search search_app_store;          // scraper::search_app_store (its retries wait via the seams)
  CookiesCached gp_cookies_cached;  // the run's cookie cache holds a value
  Bootstrap bootstrap_gp_cookies;   // scraper::bootstrap_gp_cookies
  Detail fetch_gp_app_detail;       // gp_http::fetch_gp_app_detail
  Reviews fetch_gp_reviews;         // gp_http::fetch_gp_reviews
  Detail fetch_app_store_detail;    // scraper::fetch_app_store_detail
  Suggestions google_play_suggestions;  // scraper::get_google_play_suggestions
  Volume estimate_gp_volume;            // scraper::estimate_gp_volume over google_play_suggestions
  Volume estimate_as_volume;            // scraper::estimate_as_volume
};

// The real reader for every empty member of `readers`; the App Store search waits between
// its attempts through `sleeper` and `rng`, the Google Play readers send the cookies of
// `cookies` and the bootstrap fills it. The readers keep references to all three.
StoreReaders with_real_readers(StoreReaders readers, runtime::Sleeper& sleeper, runtime::Rng& rng,
                               gp_http::CookieCache& cookies);

// Where a scan waits, draws its random waits and reads the stores. Null seams mean the
// process defaults (runtime::default_sleeper(), runtime::default_rng()); null cookies, a
// cache of the scan's own, empty at the start.
struct ScanSeams {
  StoreReaders readers;
  runtime::Sleeper* sleeper = nullptr;
  runtime::Rng* rng = nullptr;
  // The Google Play cookies of the run that starts the scan (a command-line run, the window
  // application), so that its scans bootstrap once between them.
  gp_http::CookieCache* cookies = nullptr;
};

// Runs one whole scan and returns when it is over, reporting through `listener` (borrowed
// for the run) and storing everything in `database`. Blocking: run it on a worker thread.
//
// Fails only before the scan row exists ("Pre-scan check failed: AI endpoint unreachable.
// {}", "Failed to create scan: {}"), when brainstorming failed so that no keyword is left to
// search ("Brainstorming failed for {languages}; the scan has no keywords to search. Last
// error: {}") and when every store search of the scan failed, so that nothing was found
// ("All {} store searches failed; the scan has no results. Last error: {}"); in the last two
// the row is deleted as for any scan without results. Every other problem is counted,
// logged or reported as progress, and the run goes on; a stop request ends it early with
// success and what was found so far. The listener is asked at the run's own stop points;
// a caller whose stop must also end the requests and waits under way runs the scan under a
// runtime::CancelScope that answers as the listener does (the window's scan command does).
ScanResult run_full_scan(const ScanRequest& request, db::Database& database, ScanListener& listener,
                         const ScanSeams& seams = {});

}  // namespace kavrel::scan_engine
