// Collecting the cookies Google Play sets in a real browser, once per run, into the run's
// cache that the Google Play clients send them from.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gp_http/cookies.h"
#include "scraper/scraper_session.h"

namespace kavrel::scraper {

// The consent prompt's answer: clicks the first button whose text mentions accepting,
// agreeing or consent, and nothing else.
extern const char* const kConsentScript;

// The `cookie` header value: "name=value" pairs in the given order, joined by "; ".
std::string cookie_header(const std::vector<cdp::Cookie>& cookies);

// Holds the bootstrap turn of `cookies` for its whole run, so bootstraps of one cache run
// one at a time and a second one finds the first one's value. With a value cached it
// returns that value and starts nothing; otherwise it launches a session (`chrome_path`,
// `headless` as for Scraper::launch), opens the Google Play apps page, accepts a consent
// prompt, reads the page's cookies as one "name=value; name=value" header, caches it and
// returns it. Errors: those of Scraper::launch unchanged, "Failed to open GP page: {}",
// "CDP GetCookies failed: {}"; the cache stays empty and no browser is left running.
std::expected<std::string, std::string> bootstrap_gp_cookies(
    gp_http::CookieCache& cookies, const std::optional<std::string>& chrome_path, bool headless,
    const ScraperOptions& options = {});

}  // namespace kavrel::scraper
