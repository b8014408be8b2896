/*
 * Reads one app's listing and its customer reviews from iTunes, with a separate client and request
 * for each. fetch_app_store_detail needs the lookup to succeed, then asks fetch_app_store_reviews
 * for the extras and drops that call's error. The review feed is parsed as loose JSON and walked
 * with member and label_at, so a field that is missing or of another type skips or blanks a review
 * instead of failing the feed. The lookup reply goes through the decoder and metadata mapping
 * shared with search.
 */
#include "scraper/app_store_detail.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "logging/log.h"
#include "net/fetched.h"
#include "net/hosts.h"
#include "net/http.h"
#include "scraper/app_store_internal.h"
#include "store/store.h"

namespace kavrel::scraper {

namespace {

using detail::kTarget;
using logging::debug_field;
using logging::field;

// The string at obj[k1][k2]...; absent when a step is missing or not of the right type.
const json::Json* member(const json::Json& value, std::string_view key) {
  // Null stands both for a value that is not an object and for a missing key. A found pointer
  // refers into value, which must outlive it.
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Follows the path one key at a time through member and accepts only a string at its end. The view
// points into entry's own string, so it must be copied before the feed is destroyed.
std::optional<std::string_view> label_at(const json::Json& entry,
                                         std::initializer_list<std::string_view> path) {
  const json::Json* at = &entry;
  for (std::string_view key : path) {
    at = member(*at, key);
    if (at == nullptr) return std::nullopt;
  }
  if (!at->is_string()) return std::nullopt;
  return std::string_view(at->get_ref<const std::string&>());
}

}  // namespace

std::string app_store_lookup_url(std::string_view app_id, std::string_view language) {
  return fmt::format("{}/lookup?id={}&country={}", net::host(net::HostName::ITunes),
                     net::percent_encode(app_id), store::lang_to_country(language));
}

std::string app_store_reviews_url(std::string_view app_id, std::string_view language) {
  // The id and the language are percent-encoded even here (a no-op for real ids and codes)
  // so that a "/", "?" or "#" in either can't move the request to another path or query.
  return fmt::format("{}/rss/customerreviews/id={}/sortBy=mostRecent/json?l={}&cc={}",
                     net::host(net::HostName::ITunes), net::percent_encode(app_id),
                     net::percent_encode(language), store::lang_to_country(language));
}

std::optional<std::uint8_t> parse_rating_label(std::string_view label) {
  // Only one plus is removed: "+5" gives 5, while "++5" fails at the digit test.
  if (!label.empty() && label.front() == '+') label.remove_prefix(1);
  // Catches a lone "+" as well as an empty label.
  if (label.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : label) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value never passes 2559 and cannot overflow however long the
    // label is. Leading zeros are accepted: "007" gives 7.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::vector<StoreReview> read_review_feed(const json::Json& feed) {
  std::vector<StoreReview> reviews;
  const json::Json* feed_member = member(feed, "feed");
  const json::Json* entries = feed_member ? member(*feed_member, "entry") : nullptr;
  if (entries == nullptr || !entries->is_array()) return reviews;

  for (const auto& entry : *entries) {
    // A missing label is read as "0" and so dropped by the same test as a real zero; a malformed
    // one gives no value and is dropped too.
    const auto rating = parse_rating_label(label_at(entry, {"im:rating", "label"}).value_or("0"));
    if (!rating || *rating == 0) continue;
    const std::string_view text = label_at(entry, {"content", "label"}).value_or("");
    if (text.empty()) continue;
    StoreReview review;
    review.text = std::string(text);
    // A missing author does not drop the review; the field just keeps its default.
    if (auto author = label_at(entry, {"author", "name", "label"}))
      review.author = std::string(*author);
    review.rating = *rating;
    reviews.push_back(std::move(review));
    // The limit counts kept reviews, not entries read. Since the sort comes later, the result
    // holds the first 50 usable reviews of the feed, not its 50 lowest rated.
    if (reviews.size() >= kMaxAppStoreReviews) break;
  }
  std::stable_sort(reviews.begin(), reviews.end(),
                   [](const StoreReview& a, const StoreReview& b) { return a.rating < b.rating; });
  return reviews;
}

std::expected<std::vector<StoreReview>, std::string> fetch_app_store_reviews(
    std::string_view app_id, std::string_view language) {
  const std::string url = app_store_reviews_url(app_id, language);
  LOG_DEBUG(kTarget, "Fetching App Store reviews via RSS", debug_field("app_id", app_id),
            debug_field("lang", language));

  auto client = detail::make_client(kDetailTimeout);
  if (!client) return std::unexpected("HTTP client error: " + client.error());

  net::Fetched got = net::fetch(*client, {.method = net::Method::Get, .url = url});
  if (got.transport_error)
    return std::unexpected("App Store reviews request failed: " + *got.transport_error);
  // Tested before body_error, so a refused request gives an empty list even when its body could
  // not be read.
  if (!got.success()) return std::vector<StoreReview>{};
  if (got.body_error) return std::unexpected("Failed to parse reviews JSON: " + *got.body_error);

  auto feed = json::parse_reply(got.body);
  if (!feed) return std::unexpected("Failed to parse reviews JSON: " + feed.error());

  std::vector<StoreReview> reviews = read_review_feed(*feed);
  LOG_DEBUG(kTarget, "App Store reviews fetched", debug_field("app_id", app_id),
            field("count", reviews.size()));
  return reviews;
}

std::expected<AppDetail, std::string> fetch_app_store_detail(std::string_view app_id,
                                                             std::string_view language) {
  const std::string url = app_store_lookup_url(app_id, language);
  LOG_INFO(kTarget, "Fetching App Store detail via iTunes Lookup", debug_field("app_id", app_id),
           debug_field("lang", language));

  auto client = detail::make_client(kDetailTimeout);
  if (!client) return std::unexpected("HTTP client error: " + client.error());

  net::Fetched got = net::fetch(*client, {.method = net::Method::Get, .url = url});
  if (got.transport_error)
    return std::unexpected("iTunes Lookup request failed: " + *got.transport_error);
  // Unlike in the review fetch, a failing status is an error here, because there is no listing to
  // return without the reply.
  if (!got.success())
    return std::unexpected("iTunes Lookup returned " + net::status_text(got.status));
  if (got.body_error)
    return std::unexpected("Failed to parse iTunes Lookup response: " + *got.body_error);

  auto reply = decode_itunes_response(got.body);
  if (!reply) return std::unexpected("Failed to parse iTunes Lookup response: " + reply.error());
  // A well-formed reply with no results is how an unknown id shows up; the check also makes
  // front() below valid.
  if (reply->results.empty()) return std::unexpected(fmt::format("No app found for ID {}", app_id));

  // Only the first result is used.
  ITunesApp& app = reply->results.front();
  AppDetail out;
  out.metadata = itunes_app_metadata(app);
  // Replaces the id that itunes_app_metadata took from the reply, so the caller finds the app
  // under the id it asked for.
  out.metadata.app_id = std::string(app_id);
  out.app_id = std::string(app_id);
  // Moves the title out of the local reply; app.track_name must not be read after this.
  out.title = std::move(app.track_name);
  out.description = app.description.value_or("");
  out.store = std::string(store::name(store::Store::AppStore));

  // Reviews are a bonus: the listing stands without them.
  auto reviews = fetch_app_store_reviews(app_id, language);
  // On failure the error is dropped and out.reviews stays empty, so callers cannot tell a failed
  // feed from an app without reviews.
  if (reviews) out.reviews = std::move(*reviews);

  LOG_INFO(kTarget, "App Store detail fetched", debug_field("app_id", app_id),
           debug_field("title", out.title), field("desc_len", out.description.size()),
           field("review_count", out.reviews.size()));
  return out;
}

}  // namespace kavrel::scraper
