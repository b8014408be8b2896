// Search completions of both stores for a half-typed term: the App Store search hints (with a
// fallback built from an ordinary App Store search) and Google Play's query suggestions.
// One attempt each, no waits. Blocking.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::scraper {

inline constexpr std::size_t kMaxPlistHints = 10;
inline constexpr std::size_t kMaxGooglePlaySuggestions = 10;

// "{hints}/WebObjects/MZSearchHints.woa/wa/hints?term=..&country=..&media=software".
std::string app_store_hints_url(std::string_view term, std::string_view language);
// "{play}/_/PlayStoreUi/data/batchexecute?rpcids=IJ4APc&hl=..&gl=..".
std::string google_play_suggest_url(std::string_view language);
// The form body "f.req=..." asking for up to ten completions of `term`.
std::string google_play_suggest_body(std::string_view term);

// The hint texts of one hints reply body, in reply order:
// - JSON: the string `term` of every element of the object's `hints` array (no limit);
//   any other JSON gives none;
// - an XML property list: the `term` strings of the dictionaries (or the bare strings) in
//   the root dictionary's `hints` array, or, without such an array, every string value in
//   document order; trimmed, empty ones skipped, at most 10;
// - anything else: the texts between "<string>" and "</string>" markers, trimmed, empty
//   ones skipped, at most 10.
std::vector<std::string> parse_app_store_hints(std::string_view body);

// The completions in a Google Play batch reply (")]}'" prefix optional), at most 10; an
// unexpected shape anywhere gives none.
std::vector<std::string> parse_google_play_suggestions(std::string_view body);

// App Store hints; when the endpoint answers a non-2xx status or gives no hints, the result
// of fallback_app_store_suggestions. Errors: "HTTP client error: {}",
// "App Store suggestions request failed: {}", and the fallback's errors.
std::expected<std::vector<std::string>, std::string> get_app_store_suggestions(
    std::string_view term, std::string_view language);

// The term in lower case followed by the titles an App Store search finds (up to 51 texts);
// an empty list when the search answers non-2xx, garbled or empty. Errors:
// "HTTP client error: {}", "Fallback suggestions request failed: {}".
std::expected<std::vector<std::string>, std::string> fallback_app_store_suggestions(
    std::string_view term, std::string_view language);

// Google Play completions, at most 10; a non-2xx status or an unexpected reply gives an empty
// list. Errors: "HTTP client error: {}", "Google Play suggestions request failed: {}".
std::expected<std::vector<std::string>, std::string> get_google_play_suggestions(
    std::string_view term, std::string_view language);

}  // namespace kavrel::scraper
