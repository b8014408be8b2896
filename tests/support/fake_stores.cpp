/*
 * Runs a pair of loopback HTTP servers, one standing in for Google Play and one for iTunes, that
 * answer from recorded fixtures. The constructor registers the routes with their replies built up
 * front; only the Google Play batch endpoint, and searches when a hanging prefix is set, choose a
 * reply per request. environment() lists the variables that carry the two servers' addresses, and
 * Redirect applies such a list to the process.
 */
#include "support/fake_stores.h"

#include <cctype>
#include <string>

#include "support/fixtures.h"

namespace kavrel::test {
namespace {

constexpr const char* kGpSearchFixture = "gp_search_html/2026_MrAdex77_search_panda_en-us.html";
constexpr const char* kGpDetailFixture =
    "gp_app_html/2026_MrAdex77_details_com.google.android.apps.translate.html";
constexpr const char* kGpReviewsFirstPage =
    "gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt";
constexpr const char* kGpReviewsSecondPage =
    "gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page2.txt";
constexpr const char* kGpSuggestFixture = "gp_suggest_batchexecute/2026_MrAdex77_IJ4APc_pand.txt";
constexpr const char* kItunesSearchFixture =
    "itunes_search_lookup/2019_mas_search_macSoftware_things.json";
constexpr const char* kItunesLookupFixture =
    "itunes_search_lookup/2016_fastlane_lookup_id_338986109_fr.json";
constexpr const char* kItunesReviewsFixture =
    "appstore_reviews_rss/2021_jcoynel_customerreviews_fr_id497799835_page1.json";

// Binary content types keep the fake server from compressing pages of a megabyte on every
// request.
constexpr const char* kBytes = "application/octet-stream";

// Returns -1 for a character that is not a hex digit, which percent_decode relies on to recognise
// a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form-encoded text in one pass: "%5B" becomes "[" and "+" a space, while a "+" that came
// from "%2B" stays. A malformed or cut-off escape is copied through unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

Reply fixture(const char* relative, std::chrono::milliseconds delay) {
  return Reply::file(real_fixture(relative).string(), kBytes).after(delay);
}

}  // namespace

// Reads the number that follows the first "[null,[2," in the decoded body, so "[null,[2,3," gives
// 3. The result is -1 when the marker is absent or no digit follows it.
int FakeStoreWorld::review_sort_of(std::string_view body) {
  const std::string decoded = percent_decode(body);
  constexpr std::string_view kCall = "[null,[2,";
  const std::size_t at = decoded.find(kCall);
  if (at == std::string::npos) return -1;
  // -1 also means "no digit read yet": for "12" the value goes from -1 to 1, then to 1 * 10 + 2 =
  // 12.
  int sort = -1;
  for (std::size_t i = at + kCall.size();
       i < decoded.size() && std::isdigit(static_cast<unsigned char>(decoded[i])); ++i)
    sort = (sort < 0 ? 0 : sort * 10) + (decoded[i] - '0');
  return sort;
}

FakeStoreWorld::FakeStoreWorld(FakeStoreOptions options) : options_(options) {
  const auto delay = options_.delay;

  google_play_.on("GET", std::string(kGpSearchPath), fixture(kGpSearchFixture, delay));
  google_play_.on("GET", std::string(kGpDetailPath), fixture(kGpDetailFixture, delay));
  google_play_.on("GET", std::string(kGpCookiePagePath),
                  Reply::html("<html><body>Apps</body></html>")
                      .header("Set-Cookie", "NID=fake-store-world; Path=/")
                      .after(delay));
  // One endpoint serves several remote calls; the query names the call.
  auto low_rated = std::make_shared<Reply>(fixture(kGpReviewsFirstPage, delay));
  // The replies are shared so that copies of the handler refer to the same ones; each request gets
  // its own copy.
  auto other_sort = std::make_shared<Reply>(fixture(kGpReviewsSecondPage, delay));
  auto suggestions = std::make_shared<Reply>(fixture(kGpSuggestFixture, delay));
  google_play_.on_handler(
      "POST", std::string(kGpBatchPath),
      [low_rated, other_sort, suggestions, delay](const RecordedRequest& request) {
        const std::string call = request.query_param("rpcids").value_or("");
        if (call == "IJ4APc") return *suggestions;
        // Sort 3 gets the first recorded page and any other sort, -1 included, the second, so a
        // test can tell from the reviews which order was requested.
        if (call == "oCPfdb") return review_sort_of(request.body) == 3 ? *low_rated : *other_sort;
        return Reply::with_status(404, "no route").after(delay);
      });

  itunes_.on("GET", std::string(kItunesSearchPath), fixture(kItunesSearchFixture, delay));
  itunes_.on("GET", std::string(kItunesLookupPath), fixture(kItunesLookupFixture, delay));
  // Matched by prefix, so one recording answers whatever follows it in the path.
  itunes_.on_prefix("GET", std::string(kItunesReviewsPrefix),
                    fixture(kItunesReviewsFixture, delay));

  // An empty prefix must skip this block, because every string starts with it and all searches
  // would hang.
  if (!options_.hanging_prefix.empty()) {
    // A slow store: searches for these keywords are held until the server stops.
    auto search = [prefix = options_.hanging_prefix](std::string param,
                                                     std::shared_ptr<Reply> reply) {
      return [prefix, param = std::move(param), reply](const RecordedRequest& request) {
        if (request.query_param(param).value_or("").starts_with(prefix)) return Reply::hanging();
        return *reply;
      };
    };
    // Must come after the plain search routes above: the route added later wins.
    google_play_.on_handler("GET", std::string(kGpSearchPath),
                            search("q", std::make_shared<Reply>(fixture(kGpSearchFixture, delay))));
    itunes_.on_handler(
        "GET", std::string(kItunesSearchPath),
        search("term", std::make_shared<Reply>(fixture(kItunesSearchFixture, delay))));
  }
}

// Both spellings of the proxy exception are set because HTTP clients differ in which one they
// read, and loopback requests must not go through a proxy.
std::vector<std::pair<std::string, std::string>> FakeStoreWorld::environment() const {
  return {
      {"KAVREL_HOST_GOOGLE_PLAY", google_play_.base_url()},
      {"KAVREL_HOST_ITUNES", itunes_.base_url()},
      {"KAVREL_HOST_APP_STORE_HINTS", itunes_.base_url()},
      {"no_proxy", "127.0.0.1,localhost"},
      {"NO_PROXY", "127.0.0.1,localhost"},
  };
}

FakeStoreWorld::Redirect::Redirect(
    const std::vector<std::pair<std::string, std::string>>& variables) {
  // Held by pointer, so a growing vector moves the pointers and not the ScopedEnv objects.
  for (const auto& [name, value] : variables)
    variables_.push_back(std::make_unique<ScopedEnv>(name, value));
}

}  // namespace kavrel::test
