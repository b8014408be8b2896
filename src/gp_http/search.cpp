#include "gp_http/search.h"

#include <fmt/format.h>

#include "gp_http/client.h"
#include "gp_http/pages.h"
#include "logging/log.h"
#include "net/hosts.h"
#include "net/http.h"
#include "scraper/countries.h"

namespace kavrel::gp_http {

namespace {

constexpr const char* kTarget = "kavrel::gp_http";

using logging::debug_field;
using logging::field;

// The outcome of one GET, split the way the readers report it: a transport failure before
// the reply head, a reply status, or a failure while the body was read.
struct Fetched {
  std::optional<std::string> transport_error;  // before the reply head
  int status = 0;
  std::optional<std::string> body_error;  // after the head, while reading the body
  std::string html;
};

Fetched fetch(const net::Client& client, const std::string& url) {
  Fetched out;
  auto reply = client.get(url);
  if (!reply) {
    if (!reply.error().head_received) {
      out.transport_error = reply.error().message;
      return out;
    }
    out.status = reply.error().status;
    out.body_error = reply.error().message;
    return out;
  }
  out.status = reply->status;
  out.html = reply->text();
  return out;
}

bool success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string search_url(std::string_view keyword, std::string_view language) {
  const std::string_view country = scraper::lang_to_country(language);
  return fmt::format("{}/store/search?q={}&c=apps&hl={}&gl={}",
                     net::host(net::HostName::GooglePlay), net::percent_encode(keyword),
                     net::percent_encode(language), net::percent_encode(country));
}

std::string detail_url(std::string_view app_id, std::string_view language) {
  const std::string_view country = scraper::lang_to_country(language);
  return fmt::format("{}/store/apps/details?id={}&hl={}&gl={}",
                     net::host(net::HostName::GooglePlay), net::percent_encode(app_id),
                     net::percent_encode(language), net::percent_encode(country));
}

std::expected<StoreSearchResult, std::string> search_google_play_http(std::string_view keyword,
                                                                      std::string_view language) {
  const std::string url = search_url(keyword, language);
  LOG_INFO(kTarget, "GP HTTP search", debug_field("keyword", keyword),
           debug_field("lang", language), debug_field("url", url));
  auto client = gp_client_best_effort();
  if (!client) return std::unexpected(client.error());

  Fetched got = fetch(*client, url);
  if (got.transport_error)
    return std::unexpected("GP search request failed: " + *got.transport_error);
  if (got.status == 429) return std::unexpected(std::string("Google Play rate limit (429)"));
  if (!success(got.status))
    return std::unexpected("GP search HTTP error: " + net::status_text(got.status));
  if (got.body_error) return std::unexpected("Failed to read GP search HTML: " + *got.body_error);

  auto hits = parse_search_html(got.html);
  if (!hits) return std::unexpected(hits.error());

  StoreSearchResult result;
  result.keyword = std::string(keyword);
  result.language = std::string(language);
  result.store = std::string(kGooglePlayStore);
  result.titles.reserve(hits->size());
  result.metadata.reserve(hits->size());
  for (auto& [title, metadata] : *hits) {
    result.titles.push_back(std::move(title));
    result.metadata.push_back(std::move(metadata));
  }
  LOG_INFO(kTarget, "GP HTTP search results parsed", debug_field("keyword", keyword),
           field("count", result.titles.size()));
  return result;
}

std::expected<AppDetail, std::string> fetch_gp_app_detail(std::string_view app_id,
                                                          std::string_view language) {
  const std::string url = detail_url(app_id, language);
  LOG_INFO(kTarget, "GP HTTP app detail", debug_field("app_id", app_id),
           debug_field("lang", language), debug_field("url", url));
  auto client = gp_client_best_effort();
  if (!client) return std::unexpected(client.error());

  Fetched got = fetch(*client, url);
  if (got.transport_error)
    return std::unexpected("GP detail request failed: " + *got.transport_error);
  if (got.status == 429) return std::unexpected(std::string("Google Play rate limit (429)"));
  if (got.status == 404) return std::unexpected(fmt::format("App not found: {}", app_id));
  if (!success(got.status))
    return std::unexpected(
        fmt::format("GP detail HTTP error: {} for {}", net::status_text(got.status), app_id));
  if (got.body_error) return std::unexpected("Failed to read GP detail HTML: " + *got.body_error);

  auto detail = parse_app_detail_html(got.html, app_id);
  if (!detail) return std::unexpected(detail.error());
  LOG_INFO(kTarget, "GP HTTP detail parsed", debug_field("app_id", app_id),
           debug_field("title", detail->title), field("desc_len", detail->description.size()));
  return detail;
}

}  // namespace kavrel::gp_http
