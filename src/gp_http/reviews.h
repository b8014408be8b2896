// Google Play reviews through the batch endpoint (remote call oCPfdb), page by page with a
// continuation token.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gp_http/cookies.h"
#include "gp_http/records.h"

namespace kavrel::gp_http {

// The form body of one page request (f.req=...). The token and the app id are written as
// JSON strings inside the call and the whole call is percent-encoded, so quotes,
// backslashes, "&" or "+" in either cannot change the request.
std::string build_reviews_request_body(std::string_view app_id, std::uint8_t sort,
                                       std::uint32_t count,
                                       const std::optional<std::string>& token);

// The batch endpoint address with its fixed query, for a language.
std::string reviews_url(std::string_view language);

struct ReviewsPage {
  std::vector<StoreReview> reviews;
  std::optional<std::string> next_token;
};

// Reads one reply. Errors: "Reviews response has only {} lines, need at least 3",
// "No valid JSON found in reviews response", "No element at [0]",
// "Inner JSON not found at [0][2] or [0][1]", "Failed to parse inner reviews JSON: {}".
std::expected<ReviewsPage, std::string> parse_reviews_response(std::string_view body);

// Up to `count` reviews, sorted by rating (ascending, stable). Pages ask for min(count, 40)
// reviews each; every page is tried up to three times (waits of 500 ms and 1000 ms through
// the runtime's Sleeper), with the cookies `cookies` holds when the client is built. The
// only error is "Failed to create HTTP client: {}": endpoint failures end in a shorter or
// empty list. Blocking.
std::expected<std::vector<StoreReview>, std::string> fetch_gp_reviews(const CookieCache& cookies,
                                                                      std::string_view app_id,
                                                                      std::string_view language,
                                                                      std::uint8_t sort,
                                                                      std::uint32_t count);

}  // namespace kavrel::gp_http
