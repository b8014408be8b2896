// App Store keyword search through the iTunes Search API, and the reply records of that API
// (search and lookup replies share them).
//
// Blocking: run these on a worker thread. Waits between attempts go through the runtime's
// Sleeper and the random part of a back-off through its Rng, so tests replace both.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gp_http/records.h"
#include "json/record.h"
#include "runtime/cancel.h"
#include "runtime/seams.h"
#include "store/store.h"

namespace kavrel::scraper {

using gp_http::AppDetail;
using gp_http::StoreReview;
using gp_http::StoreSearchResult;
using store::AppMetadata;

// One entry of an iTunes Search API reply ("results"); JSON keys are the API's camelCase
// names (trackName, trackId, ...), in this order.
struct ITunesApp {
  std::string track_name;
  std::optional<std::uint64_t> track_id;
  std::optional<std::string> track_view_url;
  std::optional<double> average_user_rating;
  std::optional<std::uint64_t> user_rating_count;
  std::optional<std::string> artist_name;
  std::optional<std::string> primary_genre_name;
  std::optional<std::string> description;

  bool operator==(const ITunesApp&) const = default;
};

// A search or lookup reply; every member but "results" is ignored.
struct ITunesResponse {
  std::vector<ITunesApp> results;

  bool operator==(const ITunesResponse&) const = default;
};

// Strict decoding of a reply body: one JSON value (white space around it only), unknown
// members skipped, types checked (trackId and userRatingCount non-negative integers). Errors
// are the record decoder's texts with their position, e.g.
// "missing field `trackName` at line 1 column 42".
std::expected<ITunesResponse, std::string> decode_itunes_response(std::string_view body);

// One entry as a search hit's figures: no download count, app_id = trackId in decimal.
AppMetadata itunes_app_metadata(const ITunesApp& app);

// ---- Request time-outs ------------------------------------------------------------------

// Whole-request limits of the App Store and suggestion readers. The search has none in the
// API's contract; a limit keeps a server that accepts and never answers from holding a scan.
inline constexpr std::chrono::milliseconds kSearchTimeout{30000};
inline constexpr std::chrono::milliseconds kDetailTimeout{10000};
inline constexpr std::chrono::milliseconds kHintsTimeout{5000};
inline constexpr std::chrono::milliseconds kGooglePlaySuggestTimeout{8000};

// The limit a reader uses for `normal`: `normal`, or the test cap when one is set and shorter.
std::chrono::milliseconds effective_timeout(std::chrono::milliseconds normal);

// Caps every limit above for the lifetime of the guard (tests with servers that never
// answer). Process-wide; the program never sets it.
class ScopedRequestTimeoutCap {
 public:
  explicit ScopedRequestTimeoutCap(std::chrono::milliseconds cap);
  ~ScopedRequestTimeoutCap();
  ScopedRequestTimeoutCap(const ScopedRequestTimeoutCap&) = delete;
  ScopedRequestTimeoutCap& operator=(const ScopedRequestTimeoutCap&) = delete;

 private:
  std::optional<std::chrono::milliseconds> previous_;
};

// ---- Search -----------------------------------------------------------------------------

inline constexpr int kSearchAttempts = 5;

struct SearchOptions {
  runtime::Sleeper* sleeper = nullptr;  // default_sleeper() when null
  runtime::Rng* rng = nullptr;          // default_rng() when null
  // Set = the caller gave up (a stopped scan): no further attempt or wait starts.
  const runtime::CancelToken* cancel = nullptr;
};

// "{itunes}/search?term=..&country=..&media=software&limit=50" (term percent-encoded).
std::string app_store_search_url(std::string_view keyword, std::string_view language);

// Up to 50 hits for a keyword in the storefront of a language, store "App Store". Up to five
// attempts: after a transport failure or an unexpected status it waits 2 s x attempt; after
// 403/429 3 s x 2^(attempt-1) plus 0-999 ms; after an undecodable reply it retries at once.
// The one error: "App Store search failed after 5 attempts: {last}" where {last} is
// "App Store request failed: {}", "App Store API returned {status}: {body}" or
// "Failed to parse App Store response: {}". A cancelled call ends with
// "App Store search cancelled: {last}" (or "App Store search cancelled"); a client that
// cannot be built at all, with "HTTP client error: {}".
std::expected<StoreSearchResult, std::string> search_app_store(std::string_view keyword,
                                                               std::string_view language,
                                                               const SearchOptions& options = {});

}  // namespace kavrel::scraper

namespace kavrel::json {

template <>
struct Record<scraper::ITunesApp> {
  static constexpr std::string_view name = "ITunesApp";
  static constexpr auto fields =
      std::make_tuple(field("trackName", &scraper::ITunesApp::track_name),
                      field("trackId", &scraper::ITunesApp::track_id),
                      field("trackViewUrl", &scraper::ITunesApp::track_view_url),
                      field("averageUserRating", &scraper::ITunesApp::average_user_rating),
                      field("userRatingCount", &scraper::ITunesApp::user_rating_count),
                      field("artistName", &scraper::ITunesApp::artist_name),
                      field("primaryGenreName", &scraper::ITunesApp::primary_genre_name),
                      field("description", &scraper::ITunesApp::description));
};

template <>
struct Record<scraper::ITunesResponse> {
  static constexpr std::string_view name = "ITunesResponse";
  static constexpr auto fields =
      std::make_tuple(field("results", &scraper::ITunesResponse::results));
};

}  // namespace kavrel::json
