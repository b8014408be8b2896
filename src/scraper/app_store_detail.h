// One App Store app by its numeric store id: the iTunes lookup for the listing and the
// customer-review feed for its recent reviews. One attempt each, no waits. Blocking.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "scraper/app_store_search.h"

namespace kavrel::scraper {

inline constexpr std::size_t kMaxAppStoreReviews = 50;

// "{itunes}/lookup?id=..&country=.." (id percent-encoded).
std::string app_store_lookup_url(std::string_view app_id, std::string_view language);
// "{itunes}/rss/customerreviews/id={id}/sortBy=mostRecent/json?l={lang}&cc={country}".
std::string app_store_reviews_url(std::string_view app_id, std::string_view language);

// The app's listing (store "App Store", metadata app_id = the id as asked) with up to 50
// reviews, lowest rating first; a review feed that fails leaves the list empty.
// Errors: "HTTP client error: {}", "iTunes Lookup request failed: {}",
// "iTunes Lookup returned {status}", "Failed to parse iTunes Lookup response: {}",
// "No app found for ID {id}".
std::expected<AppDetail, std::string> fetch_app_store_detail(std::string_view app_id,
                                                             std::string_view language);

// Up to 50 reviews from the feed, sorted by rating ascending (equal ratings keep feed order).
// A status outside 2xx gives an empty list. Errors: "HTTP client error: {}",
// "App Store reviews request failed: {}", "Failed to parse reviews JSON: {}".
std::expected<std::vector<StoreReview>, std::string> fetch_app_store_reviews(
    std::string_view app_id, std::string_view language);

// The reviews of a parsed feed (feed.entry as a list; anything else is no entries): entries
// without a readable rating or with an empty text are skipped, reading stops at 50, then the
// stable sort by rating.
std::vector<StoreReview> read_review_feed(const json::Json& feed);

// A rating label as an unsigned 8-bit decimal: ASCII digits with one optional leading "+",
// at most 255. Absent for anything else ("4.0", "-1", " 4", "", "300").
std::optional<std::uint8_t> parse_rating_label(std::string_view label);

}  // namespace kavrel::scraper
