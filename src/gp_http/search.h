// Google Play keyword search and app detail over the public web pages. Each call builds its
// own client (gp_client_best_effort, with the cookies `cookies` holds at that moment), sends
// one GET and reads the page; nothing is retried here (callers pace and repeat). Blocking:
// run them on a worker thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "gp_http/cookies.h"
#include "gp_http/records.h"

namespace kavrel::gp_http {

// "/store/search?q=..&c=apps&hl=..&gl=.." on the Google Play host, values percent-encoded.
std::string search_url(std::string_view keyword, std::string_view language);
// "/store/apps/details?id=..&hl=..&gl=..".
std::string detail_url(std::string_view app_id, std::string_view language);

// Errors: "Failed to create HTTP client: {}", "GP search request failed: {}",
// "Google Play rate limit (429)", "GP search HTTP error: {}", "Failed to read GP search
// HTML: {}", and the page reader's "No AF_initDataCallback blocks found in HTML".
std::expected<StoreSearchResult, std::string> search_google_play_http(const CookieCache& cookies,
                                                                      std::string_view keyword,
                                                                      std::string_view language);

// Errors: "Failed to create HTTP client: {}", "GP detail request failed: {}",
// "Google Play rate limit (429)", "App not found: {}", "GP detail HTTP error: {} for {}",
// "Failed to read GP detail HTML: {}", and the page reader's errors.
std::expected<AppDetail, std::string> fetch_gp_app_detail(const CookieCache& cookies,
                                                          std::string_view app_id,
                                                          std::string_view language);

}  // namespace kavrel::gp_http
