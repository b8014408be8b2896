/*
 * Looks up apps by fetching one public page, either the search page for a keyword or the page of
 * one app, and reading its data blocks. Both calls run the same way: build the address, get a
 * client, send one GET, rule out failures in a fixed order, then pass the HTML to the page reader.
 * Nothing is kept between calls, and the first failure ends the call with its text.
 */
#include "gp_http/search.h"

#include <fmt/format.h>

#include "gp_http/client.h"
#include "gp_http/pages.h"
#include "logging/log.h"
#include "net/fetched.h"
#include "net/hosts.h"
#include "net/http.h"
#include "store/store.h"

namespace kavrel::gp_http {

namespace {

constexpr const char* kTarget = "kavrel::gp_http";

using logging::debug_field;
using logging::field;

}  // namespace

std::string search_url(std::string_view keyword, std::string_view language) {
  // The country is derived from the language, so the two can't be set apart. Each value is encoded
  // on its own: a keyword a&b goes out as a%26b and can't start a new query field.
  const std::string_view country = store::lang_to_country(language);
  return fmt::format("{}/store/search?q={}&c=apps&hl={}&gl={}",
                     net::host(net::HostName::GooglePlay), net::percent_encode(keyword),
                     net::percent_encode(language), net::percent_encode(country));
}

std::string detail_url(std::string_view app_id, std::string_view language) {
  const std::string_view country = store::lang_to_country(language);
  return fmt::format("{}/store/apps/details?id={}&hl={}&gl={}",
                     net::host(net::HostName::GooglePlay), net::percent_encode(app_id),
                     net::percent_encode(language), net::percent_encode(country));
}

std::expected<StoreSearchResult, std::string> search_google_play_http(const CookieCache& cookies,
                                                                      std::string_view keyword,
                                                                      std::string_view language) {
  const std::string url = search_url(keyword, language);
  LOG_INFO(kTarget, "GP HTTP search", debug_field("keyword", keyword),
           debug_field("lang", language), debug_field("url", url));
  auto client = gp_client_best_effort(cookies);
  if (!client) return std::unexpected(client.error());

  net::Fetched got = net::fetch(*client, {.method = net::Method::Get, .url = url});
  // The order matters: without a reply there is no status to judge, and a body read error is
  // reported only under a success status, so it never hides an error status.
  if (got.transport_error)
    return std::unexpected("GP search request failed: " + *got.transport_error);
  // Tested ahead of the general check so that rate limiting can be told from other HTTP errors by
  // its text.
  if (got.status == 429) return std::unexpected(std::string("Google Play rate limit (429)"));
  if (!got.success())
    return std::unexpected("GP search HTTP error: " + net::status_text(got.status));
  if (got.body_error) return std::unexpected("Failed to read GP search HTML: " + *got.body_error);

  // A page with blocks but no readable app gives an empty list, so the search then succeeds with
  // no titles.
  auto hits = parse_search_html(got.text());
  if (!hits) return std::unexpected(hits.error());

  StoreSearchResult result;
  result.keyword = std::string(keyword);
  result.language = std::string(language);
  result.store = std::string(store::name(store::Store::GooglePlay));
  result.titles.reserve(hits->size());
  result.metadata.reserve(hits->size());
  // Both lists grow in the same step, which keeps titles[i] and metadata[i] about the same app.
  for (auto& [title, metadata] : *hits) {
    result.titles.push_back(std::move(title));
    result.metadata.push_back(std::move(metadata));
  }
  LOG_INFO(kTarget, "GP HTTP search results parsed", debug_field("keyword", keyword),
           field("count", result.titles.size()));
  return result;
}

std::expected<AppDetail, std::string> fetch_gp_app_detail(const CookieCache& cookies,
                                                          std::string_view app_id,
                                                          std::string_view language) {
  const std::string url = detail_url(app_id, language);
  LOG_INFO(kTarget, "GP HTTP app detail", debug_field("app_id", app_id),
           debug_field("lang", language), debug_field("url", url));
  auto client = gp_client_best_effort(cookies);
  if (!client) return std::unexpected(client.error());

  net::Fetched got = net::fetch(*client, {.method = net::Method::Get, .url = url});
  if (got.transport_error)
    return std::unexpected("GP detail request failed: " + *got.transport_error);
  if (got.status == 429) return std::unexpected(std::string("Google Play rate limit (429)"));
  // Has to come before the general check, which would report a missing app as a plain HTTP error.
  if (got.status == 404) return std::unexpected(fmt::format("App not found: {}", app_id));
  if (!got.success())
    return std::unexpected(
        fmt::format("GP detail HTTP error: {} for {}", net::status_text(got.status), app_id));
  if (got.body_error) return std::unexpected("Failed to read GP detail HTML: " + *got.body_error);

  // The page reader gets the app id as the caller gave it, not in its encoded form. A title it
  // can't find doesn't fail the call; it comes back empty.
  auto detail = parse_app_detail_html(got.text(), app_id);
  if (!detail) return std::unexpected(detail.error());
  LOG_INFO(kTarget, "GP HTTP detail parsed", debug_field("app_id", app_id),
           debug_field("title", detail->title), field("desc_len", detail->description.size()));
  return detail;
}

}  // namespace kavrel::gp_http
