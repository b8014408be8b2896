// Search volume estimates of one keyword, as a score from 5 to 100, from public signals:
// how early the keyword shows up in Google Play's query suggestions, and how many App Store
// search hits carry its words. Blocking: run them on a worker thread. Waits go through the
// runtime's Sleeper and their random part through its Rng; a wait that the Sleeper cuts
// short (its cancellable form answers false) ends the estimate without another request.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::runtime {
class Sleeper;
class Rng;
}  // namespace kavrel::runtime

namespace kavrel::scraper {

// The score when a store gives no usable signal.
inline constexpr double kMinVolume = 5.0;

inline constexpr std::size_t kAsVolumeSearchLimit = 25;
inline constexpr std::chrono::milliseconds kAsVolumeTimeout{5000};

// ---- Google Play -------------------------------------------------------------------------

// Prefix lengths (in characters) asked for a keyword of `length` characters, ascending:
// those of 2, 3, 4 not above the length, and the length itself.
std::vector<std::size_t> gp_volume_prefix_lengths(std::size_t length);

// Points for the shortest prefix that brought a match, and for the best list position (1-based).
int gp_prefix_points(std::size_t prefix_length);
int gp_position_points(std::size_t position);

using SuggestionFetcher = std::function<std::expected<std::vector<std::string>, std::string>(
    std::string_view term, std::string_view language)>;

// The estimate with the suggestions taken from `fetch` (no first wait; 200 ms after every
// request). 5 when no list matches, else prefix points + position points.
double estimate_gp_volume_with(std::string_view keyword, std::string_view language,
                               const SuggestionFetcher& fetch);
// The same, pausing through `sleeper`.
double estimate_gp_volume_with(std::string_view keyword, std::string_view language,
                               const SuggestionFetcher& fetch, runtime::Sleeper& sleeper);

// Waits 50-199 ms, then asks get_google_play_suggestions.
double estimate_gp_volume(std::string_view keyword, std::string_view language);
// The same with the suggestions from `fetch` (get_google_play_suggestions when empty), all
// waits through `sleeper` and the random part of the first one from `rng`.
double estimate_gp_volume(std::string_view keyword, std::string_view language,
                          const SuggestionFetcher& fetch, runtime::Sleeper& sleeper,
                          runtime::Rng& rng);

// ---- App Store ---------------------------------------------------------------------------

// The score for `matches` hit titles that carry a keyword word (used when there are hits).
double as_volume_for_matches(std::size_t matches);

// The number of titles whose lowercase form contains a word of the lowercased keyword
// longer than 2 bytes.
std::size_t as_keyword_matches(std::string_view keyword, const std::vector<std::string>& titles);

// "{itunes}/search?term=..&country=..&media=software&limit=25".
std::string as_volume_search_url(std::string_view keyword, std::string_view language);

// Waits 3.000-4.999 s, runs one search limited to 25 apps (5 s limit) and scores the titles;
// 5 when the search fails, answers non-2xx, cannot be read or finds nothing.
double estimate_as_volume(std::string_view keyword, std::string_view language);
// The same, waiting through `sleeper` with the random part from `rng`.
double estimate_as_volume(std::string_view keyword, std::string_view language,
                          runtime::Sleeper& sleeper, runtime::Rng& rng);

}  // namespace kavrel::scraper
