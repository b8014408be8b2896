/*
 * Serves the competitor pages' requests against the two stores and the AI model. Completing a
 * competitor first decides whether the stored id can be read from its store, searches the store by
 * name if it can't, then reads the detail and writes the outcome to the row found by scan, stored
 * id and store name. Suggestions come from one store or from both merged, and keyword extraction
 * hands one text to the model. Each handler answers with JSON text or passes an error text on.
 */
#include "commands/competitor_commands.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ai/ai.h"
#include "commands/seams.h"
#include "db/database.h"
#include "gp_http/gp_http.h"
#include "json/json.h"
#include "net/hosts.h"
#include "net/http.h"
#include "runtime/bounded.h"
#include "scraper/app_store.h"
#include "store/store.h"
#include "text/text.h"

namespace kavrel::commands {

namespace {

using gp_http::AppDetail;

// Competitor rows hold the store's name, not its code, so the row checks here compare with this
// exact spelling. The suggestions command works with store codes instead.
constexpr std::string_view kGooglePlay = store::name(store::Store::GooglePlay);

// The id found for a competitor by searching its name, and the address to store with it.
struct ResolvedApp {
  std::string app_id;
  std::string store_url;
};

// Both readers give the same AppDetail, so the caller needn't know which store answered; only the
// GP or AS in the error text tells. The App Store reader takes no cookies, so `cookies` goes
// unused there.
std::expected<AppDetail, std::string> read_detail(bool google_play,
                                                  const gp_http::CookieCache& cookies,
                                                  std::string_view app_id,
                                                  std::string_view language) {
  if (google_play) {
    auto detail = gp_http::fetch_gp_app_detail(cookies, app_id, language);
    if (!detail) return std::unexpected("Failed to fetch GP detail: " + detail.error());
    return detail;
  }
  auto detail = scraper::fetch_app_store_detail(app_id, language);
  if (!detail) return std::unexpected("Failed to fetch AS detail: " + detail.error());
  return detail;
}

// The first hit whose title equals the name in lower case (no trimming, no partial match).
std::expected<ResolvedApp, std::string> resolve_by_name(
    bool google_play, const gp_http::CookieCache& cookies, runtime::Sleeper& sleeper,
    std::string_view store_name, std::string_view name, std::string_view language) {
  std::expected<gp_http::StoreSearchResult, std::string> found;
  if (google_play) {
    found = gp_http::search_google_play_http(cookies, name, language);
    if (!found) return std::unexpected("GP search failed: " + found.error());
  } else {
    found = scraper::search_app_store(name, language, {.sleeper = &sleeper});
    if (!found) return std::unexpected("AS search failed: " + found.error());
  }

  // Both sides are lowered by the same function, so "My App" matches "MY APP" but not "My App -
  // Notes".
  const std::string wanted = text::to_lower(name);
  const auto& titles = found->titles;
  const auto match = std::find_if(titles.begin(), titles.end(), [&](const std::string& t) {
    return text::to_lower(t) == wanted;
  });
  // Titles and metadata are parallel lists, so the title's position picks its metadata. The bound
  // check covers a metadata list shorter than the titles: a match at position 3 with 3 metadata
  // entries counts as not found.
  const auto position = static_cast<std::size_t>(match - titles.begin());
  if (match == titles.end() || position >= found->metadata.size()) {
    return std::unexpected("App '" + std::string(name) + "' not found in search results");
  }
  const store::AppMetadata& hit = found->metadata[position];
  // Without an id there is nothing to read or store, so the call fails here although the title
  // matched.
  if (!hit.app_id) return std::unexpected(std::string("Could not resolve app ID"));

  ResolvedApp resolved{*hit.app_id, {}};
  // The address is shown as a link later: one that is not a web address is replaced by the
  // store page built from the id.
  resolved.store_url = hit.store_url && is_web_address(*hit.store_url)
                           ? *hit.store_url
                           : built_store_url(store_name, resolved.app_id, language);
  return resolved;
}

// Bytes outside A-Z stay as they are, so multi-byte UTF-8 text isn't altered and the locale plays
// no part.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool usable_store_id(std::string_view store_name, std::string_view app_id) {
  if (store_name == kGooglePlay) return app_id.find('.') != std::string_view::npos;
  // all_of is true for an empty range, so the emptiness test has to stand on its own; without it
  // an empty id would count as usable.
  return !app_id.empty() &&
         std::all_of(app_id.begin(), app_id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string built_store_url(std::string_view store_name, std::string_view app_id,
                            std::string_view language) {
  if (store_name == kGooglePlay) {
    return net::host(net::HostName::GooglePlay) +
           "/store/apps/details?id=" + net::percent_encode(app_id);
  }
  // The storefront is a path segment: a language that maps to "us" and the id 123 give
  // "/us/app/id123" after the host.
  return net::host(net::HostName::AppStoreWeb) + "/" +
         std::string(store::lang_to_country(language)) + "/app/id" + net::percent_encode(app_id);
}

bool is_web_address(std::string_view url) {
  const std::string lower = ascii_lower(url.substr(0, 8));
  if (lower.starts_with("https://")) return url.size() > 8;
  if (lower.starts_with("http://")) return url.size() > 7;
  return false;
}

// Writes to the database only once the detail has arrived, so a failed search or fetch leaves the
// row untouched. The answer is the description as a JSON string, which may be empty.
CommandResult cmd_fetch_competitor_detail(CommandContext& context) {
  const auto scan_id = context.take<std::uint64_t>("scanId");
  const auto app_id = context.take<std::string>("appId");
  const auto name = context.take<std::string>("name");
  const auto store_name = context.take<std::string>("store");
  auto language = context.take<std::string>("language");
  // Set before any use, so the search, the fetch, the built address and the stored row all see the
  // same language.
  if (language.empty()) language = "en";

  // Only the exact row name "Google Play" is Google Play; every other value is the App Store.
  const bool google_play = store_name == kGooglePlay;
  const CommandSeams seams = resolved_seams(context.app());
  const auto cookies = window_cookies(context.app());

  // Stays empty when the stored id is usable, and so also tells the end of the command whether the
  // row's id must be replaced.
  std::optional<ResolvedApp> resolved;
  if (!usable_store_id(store_name, app_id)) {
    auto found = resolve_by_name(google_play, *cookies, *seams.sleeper, store_name, name, language);
    if (!found) return std::unexpected(std::move(found.error()));
    resolved = std::move(*found);
  }

  auto detail = read_detail(google_play, *cookies, resolved ? resolved->app_id : app_id, language);
  if (!detail) return std::unexpected(std::move(detail.error()));

  // The row is found under its stored id, so the detail goes in before the id changes.
  // Failed updates leave the row as it was; the description is still the answer.
  db::Database& db = context.db();
  // An empty description skips the whole update, so the developer, rating and download figures
  // aren't stored either.
  if (!detail->description.empty()) {
    const store::AppMetadata& figures = detail->metadata;
    (void)db.update_competitor_detail(scan_id, app_id, store_name, detail->description, language,
                                      figures.developer, figures.avg_rating, figures.rating_count,
                                      figures.download_count, figures.category);
  }
  // Runs even when the description was empty, so the id found by the search is kept for later
  // calls.
  if (resolved) {
    (void)db.update_competitor_app_id(scan_id, app_id, store_name, resolved->app_id,
                                      resolved->store_url);
  }
  return json::quote(detail->description);
}

// A recognised store code asks that store alone and passes its error on. Any other value asks
// both, and then a store's error no longer fails the call.
CommandResult cmd_get_suggestions(CommandContext& context) {
  const auto term = context.take<std::string>("term");
  const auto store_code = context.take<std::string>("store");
  const auto language = context.take<std::string>("language");
  // The size counts bytes, not letters: "a" is answered with an empty list, while a single "é" in
  // UTF-8 takes two bytes and goes on to the stores.
  if (term.size() < kMinSuggestionTermBytes) return std::string("[]");

  std::vector<std::string> suggestions;
  const auto chosen = store::from_code(store_code);
  if (chosen) {
    auto one = *chosen == store::Store::GooglePlay
                   ? scraper::get_google_play_suggestions(term, language)
                   : scraper::get_app_store_suggestions(term, language);
    if (!one) return std::unexpected(std::move(one.error()));
    suggestions = std::move(*one);
  } else {
    // Both stores at once; a side that fails counts as no suggestions.
    std::vector<std::string> sides[2];
    // Results are filed by index, so the merge below doesn't depend on which store answers first.
    runtime::run_bounded(
        2, 2,
        [&](std::size_t i) {
          return i == 0 ? scraper::get_app_store_suggestions(term, language)
                        : scraper::get_google_play_suggestions(term, language);
        },
        [&](std::size_t i, std::expected<std::vector<std::string>, std::string> got) {
          if (got) sides[i] = std::move(*got);
        });
    std::set<std::string> seen;
    for (auto& side : sides) {
      for (auto& suggestion : side) {
        if (seen.insert(text::to_lower(suggestion)).second) {
          suggestions.push_back(std::move(suggestion));
        }
      }
    }
  }
  // The cut comes after the merge: 8 App Store entries and 6 different Google Play ones leave the
  // first 2 of the latter. The size test matters because resize would pad a shorter list with
  // empty strings.
  if (suggestions.size() > kMaxSuggestions) suggestions.resize(kMaxSuggestions);
  return json::to_compact(json::Json(suggestions));
}

// Uses the model configuration sent with the call, unlike the keyword tab's map, which reads the
// saved settings.
CommandResult cmd_extract_competitor_keywords(CommandContext& context) {
  const auto text = context.take<std::string>("text");
  const auto config = context.take<ai::AIConfig>("aiConfig");
  ai::ChatOptions options;
  options.sleeper = resolved_seams(context.app()).sleeper;
  auto keywords = ai::extract_competitor_keywords(config, text, &context.db(), options);
  if (!keywords) return std::unexpected(std::move(keywords.error()));
  return json::to_compact(json::Json(*keywords));
}

}  // namespace kavrel::commands
