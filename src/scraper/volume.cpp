/*
 * Estimates how much a keyword is searched for in each store, as a score. For Google Play it asks
 * for completions of growing prefixes of the keyword and adds points for the shortest prefix that
 * brings it up and for its best position. For the App Store it runs one search and counts the
 * titles that contain a word of the keyword. Both start with a random wait, and failures do not
 * reach the caller as errors: a cut first wait or a failed App Store search gives kMinVolume. The
 * short overloads supply the default sleeper and random source.
 */
#include "scraper/volume.h"

#include <fmt/format.h>

#include <chrono>

#include "logging/log.h"
#include "net/hosts.h"
#include "net/http.h"
#include "runtime/seams.h"
#include "scraper/app_store_internal.h"
#include "scraper/app_store_search.h"
#include "scraper/suggestions.h"
#include "store/store.h"
#include "text/text.h"

namespace kavrel::scraper {
namespace {

constexpr std::string_view kLog = "kavrel::scraper";

constexpr std::chrono::milliseconds kGpPauseAfterRequest{200};
// With its span this makes a first wait of 50 ms plus a draw from 0 to 149; the App Store pair
// below gives 3000 ms plus a draw from 0 to 1999.
constexpr std::int64_t kGpFirstWaitMs = 50;
constexpr std::int64_t kGpFirstWaitSpanMs = 150;
constexpr std::int64_t kAsFirstWaitMs = 3000;
constexpr std::int64_t kAsFirstWaitSpanMs = 2000;

// A wait that the sleeper cuts short means whoever runs the estimate no longer wants its
// answer (a scan that was stopped): the estimate then sends no further request, so an
// abandoned probe neither hits the store without its pacing nor holds up the stop.
bool pause(runtime::Sleeper& sleeper, runtime::Duration duration) {
  // The token is created here and held by nobody else, so only the sleeper itself can end the wait
  // early.
  return sleeper.sleep_for(duration, runtime::CancelToken{});
}

bool random_wait(runtime::Sleeper& sleeper, runtime::Rng& rng, std::int64_t offset_ms,
                 std::int64_t span_ms) {
  const std::int64_t extra = rng.uniform_int(0, span_ms - 1);
  return pause(sleeper, std::chrono::milliseconds(offset_ms + extra));
}

std::string optional_text(const std::optional<std::size_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

bool suggestion_matches(std::string_view suggestion, std::string_view keyword) {
  // An empty suggestion is "contained" in every keyword; it says nothing about the keyword.
  if (suggestion.empty()) return false;
  // Containment counts both ways: for the keyword "chess clock" both "chess" and "best chess
  // clock" match. The comparison is exact, so the caller lowers the case of both texts first.
  return suggestion.find(keyword) != std::string_view::npos ||
         keyword.find(suggestion) != std::string_view::npos;
}

void log_as_estimate(std::string_view keyword, double score, std::size_t total,
                     std::size_t matches) {
  LOG_DEBUG(kLog, "AS volume estimate", logging::field("keyword", keyword),
            logging::field("score", score), logging::field("total_results", total),
            logging::field("keyword_matches", matches));
}

}  // namespace

// Gives lengths in ascending order, without duplicates, and with the full length last: 1 gives
// {1}, 3 gives {2, 3}, 9 gives {2, 3, 4, 9}. estimate_gp_volume_with depends on the order to find
// the shortest matching prefix.
std::vector<std::size_t> gp_volume_prefix_lengths(std::size_t length) {
  std::vector<std::size_t> lengths;
  for (std::size_t l : {std::size_t{2}, std::size_t{3}, std::size_t{4}})
    if (l <= length) lengths.push_back(l);
  if (lengths.empty() || lengths.back() != length) lengths.push_back(length);
  return lengths;
}

// The fewer characters needed, the higher the score. Given the lengths chosen above, 5 and more
// occur only as the full length of a keyword.
int gp_prefix_points(std::size_t prefix_length) {
  switch (prefix_length) {
    case 1:
    case 2:
      return 50;
    case 3:
      return 40;
    case 4:
      return 30;
    case 5:
    case 6:
      return 20;
    default:
      return 10;
  }
}

// Positions count from 1. Added to the prefix points, a match scores from 10 + 5 = 15 up to 50 +
// 50 = 100.
int gp_position_points(std::size_t position) {
  if (position == 1) return 50;
  if (position == 2) return 42;
  if (position == 3) return 35;
  if (position == 4) return 28;
  if (position == 5) return 22;
  if (position == 6 || position == 7) return 15;
  if (position >= 8 && position <= 10) return 10;
  return 5;
}

double estimate_gp_volume_with(std::string_view keyword, std::string_view language,
                               const SuggestionFetcher& fetch) {
  return estimate_gp_volume_with(keyword, language, fetch, runtime::default_sleeper());
}

double estimate_gp_volume_with(std::string_view keyword, std::string_view language,
                               const SuggestionFetcher& fetch, runtime::Sleeper& sleeper) {
  const std::string k = text::to_lower(keyword);
  std::optional<std::size_t> best_position;
  std::optional<std::size_t> min_prefix_len;

  // A blank keyword would match every suggestion; it has no volume to measure.
  if (!text::trim(k).empty()) {
    // Lengths are counted in characters, not bytes, so a prefix does not end inside a multi-byte
    // character.
    for (std::size_t length : gp_volume_prefix_lengths(text::char_count(k))) {
      const std::string_view prefix = text::truncate_chars(k, length);
      auto list = fetch(prefix, language);
      // A failed fetch counts as a prefix without a match, and the loop goes on to the next one.
      if (list) {
        for (std::size_t i = 0; i < list->size(); ++i) {
          const std::string s = text::to_lower((*list)[i]);
          if (!suggestion_matches(s, k)) continue;
          const std::size_t position = i + 1;
          // The best position may come from a longer prefix than the shortest match: "chess" found
          // fourth for "ch" and first for "che" scores 50 + 50 = 100.
          if (!best_position || position < *best_position) best_position = position;
          if (!min_prefix_len) min_prefix_len = length;
          // Later suggestions in this list can only have a worse position.
          break;
        }
      }
      // Stopping here keeps what was found so far, so the score then rests on the prefixes already
      // asked.
      if (!pause(sleeper, kGpPauseAfterRequest)) break;
    }
  }

  const bool in_suggest = best_position.has_value();
  // Both optionals are set by the same match, so min_prefix_len has a value whenever best_position
  // has one.
  const double score = in_suggest ? static_cast<double>(gp_prefix_points(*min_prefix_len) +
                                                        gp_position_points(*best_position))
                                  : kMinVolume;
  LOG_DEBUG(kLog, "GP volume estimate", logging::field("keyword", keyword),
            logging::field("score", score), logging::field("in_suggest", in_suggest),
            logging::field("best_position", optional_text(best_position)),
            logging::field("min_prefix_len", optional_text(min_prefix_len)));
  return score;
}

double estimate_gp_volume(std::string_view keyword, std::string_view language) {
  // The empty fetcher makes the overload below use the live Google Play request.
  return estimate_gp_volume(keyword, language, {}, runtime::default_sleeper(),
                            runtime::default_rng());
}

double estimate_gp_volume(std::string_view keyword, std::string_view language,
                          const SuggestionFetcher& fetch, runtime::Sleeper& sleeper,
                          runtime::Rng& rng) {
  if (!random_wait(sleeper, rng, kGpFirstWaitMs, kGpFirstWaitSpanMs)) return kMinVolume;
  if (fetch) return estimate_gp_volume_with(keyword, language, fetch, sleeper);
  return estimate_gp_volume_with(
      keyword, language,
      [](std::string_view term, std::string_view lang) {
        return get_google_play_suggestions(term, lang);
      },
      sleeper);
}

// A step scale: 5 matching titles give 65, 8 give 80, 19 or more give 100. A search whose titles
// do not match still scores 15.
double as_volume_for_matches(std::size_t matches) {
  if (matches == 0) return 15;
  if (matches == 1) return 30;
  if (matches == 2) return 40;
  if (matches <= 4) return 55;
  if (matches <= 7) return 65;
  if (matches <= 12) return 80;
  if (matches <= 18) return 90;
  return 100;
}

std::size_t as_keyword_matches(std::string_view keyword, const std::vector<std::string>& titles) {
  const std::string k = text::to_lower(keyword);
  std::vector<std::string_view> words;
  // The words are views into k, which must stay unchanged while they are used. Length is counted
  // in bytes, so "to do list" keeps just "list". A keyword left without words matches no title.
  for (std::string_view word : text::split_whitespace(k))
    if (word.size() > 2) words.push_back(word);
  std::size_t matches = 0;
  for (const std::string& title : titles) {
    const std::string lowered = text::to_lower(title);
    for (std::string_view word : words) {
      // A word also matches inside a longer one, "list" in "playlist". The break counts a title
      // once, however many words it contains.
      if (lowered.find(word) != std::string::npos) {
        ++matches;
        break;
      }
    }
  }
  return matches;
}

std::string as_volume_search_url(std::string_view keyword, std::string_view language) {
  return fmt::format("{}/search?term={}&country={}&media=software&limit={}",
                     net::host(net::HostName::ITunes), net::percent_encode(keyword),
                     store::lang_to_country(language), kAsVolumeSearchLimit);
}

double estimate_as_volume(std::string_view keyword, std::string_view language) {
  return estimate_as_volume(keyword, language, runtime::default_sleeper(), runtime::default_rng());
}

double estimate_as_volume(std::string_view keyword, std::string_view language,
                          runtime::Sleeper& sleeper, runtime::Rng& rng) {
  if (!random_wait(sleeper, rng, kAsFirstWaitMs, kAsFirstWaitSpanMs)) return kMinVolume;

  auto client = net::Client::build(
      {.timeout = effective_timeout(kAsVolumeTimeout), .max_body_bytes = detail::kMaxReplyBytes});
  // The second attempt leaves the timeout at the client's default but keeps the limit on the body
  // size.
  if (!client) client = net::Client::build({.max_body_bytes = detail::kMaxReplyBytes});
  if (!client) {
    // Without any client there is nothing to measure: the same answer as a failed search.
    LOG_WARN(kLog, "AS volume estimate without HTTP client",
             logging::field("error", client.error()));
    log_as_estimate(keyword, kMinVolume, 0, 0);
    return kMinVolume;
  }

  auto reply = client->get(as_volume_search_url(keyword, language));
  if (!reply || !reply->ok()) {
    log_as_estimate(keyword, kMinVolume, 0, 0);
    return kMinVolume;
  }
  auto decoded = decode_itunes_response(reply->body);
  // An empty result list scores kMinVolume, not the 15 that as_volume_for_matches gives to results
  // without a matching title.
  if (!decoded || decoded->results.empty()) {
    log_as_estimate(keyword, kMinVolume, 0, 0);
    return kMinVolume;
  }

  std::vector<std::string> titles;
  titles.reserve(decoded->results.size());
  for (const ITunesApp& app : decoded->results) titles.push_back(app.track_name);
  const std::size_t matches = as_keyword_matches(keyword, titles);
  const double score = as_volume_for_matches(matches);
  log_as_estimate(keyword, score, titles.size(), matches);
  return score;
}

}  // namespace kavrel::scraper
