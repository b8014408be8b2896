/*
 * Searches the App Store through iTunes and turns the reply into parallel lists of titles and
 * metadata. search_app_store builds one request and repeats it up to kSearchAttempts times,
 * choosing the wait by the kind of failure and stopping early on cancellation. The file also holds
 * the client builder, reply decoder and metadata mapping that the detail reader uses. A
 * process-wide timeout cap, set by a scoped guard, is applied whenever make_client builds a
 * client.
 */
#include "scraper/app_store_search.h"

#include <fmt/format.h>

#include <atomic>
#include <utility>

#include "logging/log.h"
#include "net/fetched.h"
#include "net/hosts.h"
#include "net/http.h"
#include "runtime/cancel.h"
#include "scraper/app_store_internal.h"
#include "store/store.h"
#include "text/text.h"

namespace kavrel::scraper {

namespace {

using logging::debug_field;
using logging::field;

// 0 = no cap. Read by request threads while a test holds the guard.
std::atomic<std::int64_t> g_timeout_cap_ms{0};

}  // namespace

// ---- Plumbing shared with the detail and suggestion readers --------------------------------

namespace detail {

// The cap is read when the client is built, so a guard created later does not change the limit
// passed to an existing client.
std::expected<net::Client, std::string> make_client(std::chrono::milliseconds timeout) {
  return net::Client::build(
      {.timeout = effective_timeout(timeout), .max_body_bytes = kMaxReplyBytes});
}

}  // namespace detail

std::chrono::milliseconds effective_timeout(std::chrono::milliseconds normal) {
  const std::int64_t cap = g_timeout_cap_ms.load();
  // The cap can only shorten a limit: with a cap of 500 ms, a 10 s limit becomes 500 ms and a 200
  // ms limit stays.
  if (cap > 0 && cap < normal.count()) return std::chrono::milliseconds(cap);
  return normal;
}

// A cap of zero or less is stored as 1 ms, since 0 would mean no cap. The exchange sets the new
// value and fetches the old one in a single step.
ScopedRequestTimeoutCap::ScopedRequestTimeoutCap(std::chrono::milliseconds cap) {
  const std::int64_t old = g_timeout_cap_ms.exchange(cap.count() > 0 ? cap.count() : 1);
  if (old > 0) previous_ = std::chrono::milliseconds(old);
}

// Puts back the cap found at construction, so nested guards must end in reverse order of creation.
ScopedRequestTimeoutCap::~ScopedRequestTimeoutCap() {
  g_timeout_cap_ms.store(previous_ ? previous_->count() : 0);
}

// ---- Records ---------------------------------------------------------------------------------

std::expected<ITunesResponse, std::string> decode_itunes_response(std::string_view body) {
  return json::decode_text<ITunesResponse>(body);
}

AppMetadata itunes_app_metadata(const ITunesApp& app) {
  AppMetadata m;
  m.avg_rating = app.average_user_rating;
  m.rating_count = app.user_rating_count;
  m.download_count = std::nullopt;
  m.developer = app.artist_name;
  m.category = app.primary_genre_name;
  // Without a track id, app_id keeps its default.
  if (app.track_id) m.app_id = std::to_string(*app.track_id);
  m.store_url = app.track_view_url;
  return m;
}

// ---- Search ----------------------------------------------------------------------------------

std::string app_store_search_url(std::string_view keyword, std::string_view language) {
  return fmt::format("{}/search?term={}&country={}&media=software&limit=50",
                     net::host(net::HostName::ITunes), net::percent_encode(keyword),
                     store::lang_to_country(language));
}

std::expected<StoreSearchResult, std::string> search_app_store(std::string_view keyword,
                                                               std::string_view language,
                                                               const SearchOptions& options) {
  using detail::kTarget;
  // The sleeper, random source and cancel token in options are optional pointers; the first two
  // fall back to the defaults, and a null token means the caller cannot cancel.
  runtime::Sleeper& sleeper = options.sleeper ? *options.sleeper : runtime::default_sleeper();
  runtime::Rng& rng = options.rng ? *options.rng : runtime::default_rng();
  const runtime::CancelToken* cancel = options.cancel;

  const std::string url = app_store_search_url(keyword, language);
  LOG_INFO(kTarget, "App Store search", debug_field("keyword", keyword),
           debug_field("lang", language), debug_field("url", url));

  auto client = detail::make_client(kSearchTimeout);
  if (!client) return std::unexpected("HTTP client error: " + client.error());

  // Carries the latest failure across attempts, so both the cancelled and the final error can say
  // what went wrong last.
  std::string last_error;
  auto cancelled = [&]() -> std::unexpected<std::string> {
    return std::unexpected(last_error.empty() ? std::string("App Store search cancelled")
                                              : "App Store search cancelled: " + last_error);
  };
  // Returns false when the caller gave up during the wait.
  auto wait = [&](runtime::Duration duration) {
    if (cancel == nullptr) {
      sleeper.sleep_for(duration);
      return true;
    }
    return sleeper.sleep_for(duration, *cancel);
  };

  net::Request request{.method = net::Method::Get, .url = url};
  // A pass either returns or sets last_error and continues, so leaving the loop means that the
  // last attempt failed too.
  for (int attempt = 1; attempt <= kSearchAttempts; ++attempt) {
    // Checked before each request, the first included, so a search cancelled beforehand sends
    // nothing.
    if (cancel != nullptr && cancel->is_cancelled()) return cancelled();
    // False on the last attempt, which avoids waiting when no request follows.
    const bool more = attempt < kSearchAttempts;
    net::Fetched got = net::fetch(*client, request);

    if (got.transport_error) {
      last_error = "App Store request failed: " + *got.transport_error;
      // The work this search belongs to was stopped: another attempt would be refused too.
      if (runtime::current_work_cancelled()) return cancelled();
      if (more) {
        LOG_WARN(kTarget, "App Store request failed, retrying", field("attempt", attempt),
                 debug_field("error", last_error), debug_field("keyword", keyword));
        // The wait grows by 2 s per attempt: 2 s after the first, 4 s after the second.
        if (!wait(std::chrono::seconds(2 * attempt))) return cancelled();
      }
      continue;
    }

    if (got.status == 403 || got.status == 429) {
      last_error = fmt::format("App Store API returned {}: {}", net::status_text(got.status),
                               net::body_excerpt(got.body));
      if (more) {
        // The base doubles, 3000 ms after the first attempt and 6000 ms after the second. The
        // random extra spreads out searches that were limited at the same moment.
        const std::uint64_t backoff_ms =
            3000ULL * (1ULL << (attempt - 1)) + static_cast<std::uint64_t>(rng.uniform_int(0, 999));
        LOG_WARN(kTarget, "App Store rate limited, backing off", field("attempt", attempt),
                 field("backoff_ms", backoff_ms), debug_field("keyword", keyword));
        if (!wait(std::chrono::milliseconds(backoff_ms))) return cancelled();
      }
      continue;
    }

    if (!got.success()) {
      last_error = fmt::format("App Store API returned {}: {}", net::status_text(got.status),
                               net::body_excerpt(got.body));
      // The wait runs only when more is true; on the last attempt the loop simply ends.
      if (more && !wait(std::chrono::seconds(2 * attempt))) return cancelled();
      continue;
    }

    // A body that could not be read is folded into the same result as a decoding failure, so both
    // take the retry below.
    auto reply = got.body_error
                     ? std::expected<ITunesResponse, std::string>(std::unexpected(*got.body_error))
                     : decode_itunes_response(got.body);
    if (!reply) {
      // A garbled reply is not the store pushing back: try again straight away.
      last_error = "Failed to parse App Store response: " + reply.error();
      continue;
    }

    StoreSearchResult result;
    result.keyword = std::string(keyword);
    result.language = std::string(language);
    result.store = std::string(store::name(store::Store::AppStore));
    result.titles.reserve(reply->results.size());
    result.metadata.reserve(reply->results.size());
    for (auto& app : reply->results) {
      // The metadata is taken before the title is moved out of app. Both lists get one entry per
      // app, so the same index in each refers to the same app.
      result.metadata.push_back(itunes_app_metadata(app));
      result.titles.push_back(std::move(app.track_name));
    }
    LOG_INFO(kTarget, "App Store results found", field("count", result.titles.size()),
             debug_field("keyword", keyword), debug_field("lang", language));
    return result;
  }
  return std::unexpected(
      fmt::format("App Store search failed after {} attempts: {}", kSearchAttempts, last_error));
}

}  // namespace kavrel::scraper
