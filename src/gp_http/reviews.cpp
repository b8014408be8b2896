/*
 * Collects an app's reviews by posting one form per page to a single address and reading each
 * reply. The body is rebuilt for each page around the continuation token from the reply before, so
 * pages have to be fetched in order. A reply is JSON inside JSON: one line holds an outer array,
 * and a string in its first element is parsed again for the reviews and the next token. The
 * collected reviews are cut to the wanted count and then sorted by rating.
 */
#include "gp_http/reviews.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "gp_http/client.h"
#include "json/json.h"
#include "logging/log.h"
#include "net/fetched.h"
#include "net/hosts.h"
#include "net/http.h"
#include "runtime/seams.h"
#include "store/store.h"
#include "text/text.h"

namespace kavrel::gp_http {

namespace {

constexpr const char* kTarget = "kavrel::gp_http";
constexpr std::uint32_t kPageSize = 40;
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kRetryStep{500};

using logging::debug_field;
using logging::field;

// Splits at line feeds, dropping a carriage return before each; a final line feed does not
// start an empty last line.
std::vector<std::string_view> split_lines(std::string_view body) {
  // The lines are views into body, so the body must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t nl = body.find('\n', start);
    std::string_view line =
        body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // A carriage return on a last line without a line feed is kept: "a\r\nb\r" gives "a" and
    // "b\r".
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// A review is read by position: [1] user, [2] rating, [4] text. Without a usable rating or text it
// gives nothing; an unreadable user only leaves the author absent.
std::optional<StoreReview> read_review(const json::Json& r) {
  if (!r.is_array() || r.size() < 5) return std::nullopt;
  const json::Json& rating = r[2];
  if (!rating.is_number_integer()) return std::nullopt;
  // The range is checked in the number's own signedness, so a huge unsigned value is compared
  // before a conversion could wrap it. What passes fits the narrow cast below.
  if (rating.is_number_unsigned()) {
    if (rating.get<std::uint64_t>() < 1 || rating.get<std::uint64_t>() > 5) return std::nullopt;
  } else if (rating.get<std::int64_t>() < 1 || rating.get<std::int64_t>() > 5) {
    return std::nullopt;
  }
  const json::Json& text = r[4];
  if (!text.is_string() || text.get_ref<const std::string&>().empty()) return std::nullopt;
  StoreReview review;
  review.text = text.get<std::string>();
  review.rating = static_cast<std::uint8_t>(rating.get<std::int64_t>());
  const json::Json& user = r[1];
  if (user.is_array() && !user.empty() && user[0].is_string())
    review.author = user[0].get<std::string>();
  return review;
}

}  // namespace

// With sort 2, count 40, no token and app id a.b, the call text starts [null,[2,2,[40],null, and
// ends ["a.b",7]]. An absent token is the bare word null, not a quoted string.
std::string build_reviews_request_body(std::string_view app_id, std::uint8_t sort,
                                       std::uint32_t count,
                                       const std::optional<std::string>& token) {
  // The token and the app id come from outside (a reply, the caller): each goes in as a JSON
  // string inside the call's JSON text, that text as a string inside the envelope, and the
  // envelope is percent-encoded as a whole, so no byte of either can close a string or start
  // another form field ("+" stays a plus, "&" and "%" stay themselves).
  const std::string call =
      fmt::format("[null,[2,{},[{}],{},[null,null,null,null,null,null,null,null,null]],[{},7]]",
                  static_cast<unsigned>(sort), count,
                  token ? json::quote(*token) : std::string("null"), json::quote(app_id));
  // Quoting the finished call escapes the quotes already in it, so "a.b" appears here as \"a.b\"
  // and the call stays one string.
  const std::string envelope =
      fmt::format("[[[\"oCPfdb\",{},null,\"generic\"]]]", json::quote(call));
  return "f.req=" + net::percent_encode(envelope);
}

std::string reviews_url(std::string_view language) {
  // The country follows from the language. The rpcids value below has to name the same call as the
  // envelope in the request body.
  const std::string_view country = store::lang_to_country(language);
  return fmt::format(
      "{}/_/PlayStoreUi/data/batchexecute?rpcids=oCPfdb&source-path=%2Fstore%2Fapps%2Fdetails"
      "&f.sid=-380418803346031185&bl=boq_playuiserver_20190903.08_p0&hl={}&gl={}&authuser=0&soc-"
      "app=121"
      "&soc-platform=1&soc-device=1&_reqid=1065213&rt=c",
      net::host(net::HostName::GooglePlay), net::percent_encode(language),
      net::percent_encode(country));
}

std::expected<ReviewsPage, std::string> parse_reviews_response(std::string_view body) {
  const std::vector<std::string_view> lines = split_lines(body);
  if (lines.size() < 3)
    return std::unexpected(
        fmt::format("Reviews response has only {} lines, need at least 3", lines.size()));

  std::optional<json::Json> outer;
  for (std::size_t i = 1; i < lines.size() && i <= 5 && !outer; ++i) {
    if (lines[i].empty() || lines[i].front() != '[') continue;
    if (auto parsed = json::parse_reply(lines[i])) outer = std::move(*parsed);
  }
  if (!outer) return std::unexpected(std::string("No valid JSON found in reviews response"));
  if (!outer->is_array() || outer->empty())
    return std::unexpected(std::string("No element at [0]"));

  const json::Json& e = (*outer)[0];
  // inner points into outer, which must stay unchanged while it is in use. Position [2] is
  // preferred, and [1] is read only when [2] is missing or no string.
  const std::string* inner = nullptr;
  if (e.is_array() && e.size() >= 3 && e[2].is_string())
    inner = &e[2].get_ref<const std::string&>();
  else if (e.is_array() && e.size() >= 2 && e[1].is_string())
    inner = &e[1].get_ref<const std::string&>();
  if (inner == nullptr)
    return std::unexpected(std::string("Inner JSON not found at [0][2] or [0][1]"));

  ReviewsPage page;
  // Blank or null inner text is a valid page without reviews or token, not an error, and it makes
  // the fetch loop stop.
  if (text::trim(*inner).empty() || *inner == "null") return page;
  auto data = json::parse_reply(*inner);
  if (!data) return std::unexpected("Failed to parse inner reviews JSON: " + data.error());

  if (data->is_array() && !data->empty() && (*data)[0].is_array()) {
    // Unreadable entries are skipped, so a page holding nothing else counts as empty and also ends
    // the paging.
    for (const json::Json& r : (*data)[0])
      if (auto review = read_review(r)) page.reviews.push_back(std::move(*review));
  }
  if (data->is_array() && data->size() >= 2) {
    // The second-to-last element, index 1 of three. In a reply of two it is the review list
    // itself, which yields no token unless its last entry is a string.
    const json::Json& holder = (*data)[data->size() - 2];
    if (holder.is_array() && !holder.empty() && holder.back().is_string())
      page.next_token = holder.back().get<std::string>();
  }
  // Current replies are [reviews, [null, "token"]]: the token sits in the last element. It
  // is read there only when the place above held none, and never from the review list.
  if (!page.next_token && data->is_array() && data->size() >= 2) {
    const json::Json& holder = data->back();
    if (holder.is_array() && !holder.empty() && holder.back().is_string() &&
        !holder.back().get_ref<const std::string&>().empty())
      page.next_token = holder.back().get<std::string>();
  }
  return page;
}

std::expected<std::vector<StoreReview>, std::string> fetch_gp_reviews(const CookieCache& cookies,
                                                                      std::string_view app_id,
                                                                      std::string_view language,
                                                                      std::uint8_t sort,
                                                                      std::uint32_t count) {
  const std::string url = reviews_url(language);
  LOG_INFO(kTarget, "GP HTTP reviews", debug_field("app_id", app_id), debug_field("lang", language),
           field("sort", static_cast<unsigned>(sort)), field("count", count));
  auto client = gp_client_best_effort(cookies);
  if (!client) return std::unexpected(client.error());

  runtime::Sleeper& sleeper = runtime::default_sleeper();
  net::Headers headers{{"Content-Type", "application/x-www-form-urlencoded;charset=UTF-8"}};
  std::vector<StoreReview> collected;
  std::optional<std::string> token;
  // With full pages, a count of 100 takes three requests for 40, and the surplus 20 are cut off at
  // the end.
  const std::uint32_t page_size = std::min(count, kPageSize);

  while (true) {
    // Built once per page, so each retry sends the same token again.
    const std::string body = build_reviews_request_body(app_id, sort, page_size, token);
    std::string last_error;
    // Tells the ways out of the attempt loop apart: it stays false when the attempts run out or
    // the reply does not parse.
    bool page_done = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (attempt > 0) {
        // Waits 500 ms before the second try and 1000 ms before the third; after the last failure
        // there is no wait.
        sleeper.sleep_for(kRetryStep * attempt);
        LOG_DEBUG(kTarget, "Retrying GP reviews request", debug_field("app_id", app_id),
                  field("attempt", attempt));
      }
      const net::Fetched got = net::fetch(
          *client, {.method = net::Method::Post, .url = url, .headers = headers, .body = body});
      if (got.transport_error) {
        last_error = "Request failed: " + *got.transport_error;
        LOG_WARN(kTarget, "GP reviews request error", debug_field("app_id", app_id),
                 field("error", last_error), field("attempt", attempt));
        continue;
      }
      // A failure after the reply head still has its status, which is checked first.
      const int status = got.status;
      if (status == 429) {
        LOG_WARN(kTarget, "GP reviews rate limited (429), will retry",
                 debug_field("app_id", app_id));
        last_error = "Rate limited (429)";
        continue;
      }
      if (!got.success()) {
        LOG_WARN(kTarget, "GP reviews batchexecute non-success",
                 field("status", net::status_text(status)), debug_field("app_id", app_id));
        last_error = "HTTP " + net::status_text(status);
        continue;
      }
      if (got.body_error) {
        last_error = "Read body: " + *got.body_error;
        continue;
      }
      const std::string text = got.text();
      LOG_DEBUG(kTarget, "GP reviews response received", debug_field("app_id", app_id),
                field("response_len", text.size()));
      auto page = parse_reviews_response(text);
      if (!page) {
        LOG_WARN(kTarget, "Failed to parse GP reviews", debug_field("app_id", app_id),
                 field("error", page.error()), field("response_len", text.size()));
        last_error = page.error();
        break;  // a reply that does not parse is not asked for again
      }
      LOG_INFO(kTarget, "GP reviews batch parsed", debug_field("app_id", app_id),
               field("batch", page->reviews.size()),
               field("has_next", page->next_token.has_value()));
      const bool empty_page = page->reviews.empty();
      for (StoreReview& review : page->reviews) collected.push_back(std::move(review));
      // An empty page ends the paging even when it carries a token; otherwise a run of such pages
      // would keep the loop going without bringing collected closer to count.
      if (empty_page || !page->next_token || collected.size() >= count)
        token.reset();
      else
        token = std::move(page->next_token);
      page_done = true;
      break;
    }
    // A failed page ends the run but keeps what earlier pages brought. The caller gets no error
    // for it, just a shorter or empty list.
    if (!page_done) {
      if (collected.empty())
        LOG_WARN(kTarget, "GP reviews fetch failed after retries", debug_field("app_id", app_id),
                 field("error", last_error));
      break;
    }
    if (!token || collected.size() >= count) break;
  }

  // Cutting before sorting keeps the first count reviews in the order received, not the lowest
  // rated ones. The stable sort then preserves that order within each rating.
  if (collected.size() > count) collected.resize(count);
  std::stable_sort(collected.begin(), collected.end(),
                   [](const StoreReview& a, const StoreReview& b) { return a.rating < b.rating; });
  LOG_INFO(kTarget, "GP HTTP reviews fetched", debug_field("app_id", app_id),
           field("count", collected.size()));
  return collected;
}

}  // namespace kavrel::gp_http
