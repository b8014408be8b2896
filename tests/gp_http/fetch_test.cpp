// Search, app detail and reviews against a loopback Google Play.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "gp_http/gp_http.h"
#include "gp_http/request_timeout.h"
#include "logging/capture.h"
#include "page_builders.h"
#include "support/fake_http_server.h"
#include "support/fakes.h"
#include "support/fixtures.h"
#include "support/raw_http_server.h"
#include "support/scoped_cookies.h"
#include "support/scoped_env.h"

namespace kavrel::gp_http {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeHttpServer;
using test::Reply;

// Real pages are served as application/octet-stream: the fake server compresses text/*
// replies, and its brotli encoder takes seconds for a page of 1.2 MB.
const std::string kSearch2026 = "gp_search_html/2026_MrAdex77_search_panda_en-us.html";
const std::string kTranslate2026 =
    "gp_app_html/2026_MrAdex77_details_com.google.android.apps.translate.html";

// Points the Google Play host at a loopback server for the length of a test. The order of the
// members matters: the server must exist before host can take its base URL, and host ends before
// the server does.
class GooglePlay : public ::testing::Test {
 protected:
  FakeHttpServer server;
  test::ScopedEnv host{"KAVREL_HOST_GOOGLE_PLAY", server.base_url()};
  logging::CaptureGuard logs;
  CookieCache cookies;  // the run's cache, empty unless a test fills it
};

// ---- Client recipe -------------------------------------------------------------------------

TEST_F(GooglePlay, ClientSendsTheDesktopUserAgentAndValidCookiesOnly) {
  server.on("GET", "/store/search", Reply::html("<html></html>"));
  struct Case {
    // What the cache holds, against the cookie header the server should see; nullopt in sent means
    // no such header at all.
    std::optional<std::string> cached;
    std::optional<std::string> sent;
  };
  // A value goes out whole or not at all. An empty one, or one with a line feed, a carriage
  // return, 0x01 or 0x7F in it, drops the header and the request is still made. A tab passes, and
  // so do bytes above 0x7F, as in the UTF-8 "caf\xC3\xA9".
  const Case cases[] = {
      {std::nullopt, std::nullopt},       {"", std::nullopt},
      {"a=1; b=2", "a=1; b=2"},           {"a=1\nb=2", std::nullopt},
      {"a=1\rb", std::nullopt},           {std::string("a=\x01", 3), std::nullopt},
      {"a=1\x7F", std::nullopt},          {"a=1;\tb=2", "a=1;\tb=2"},
      {"a=caf\xC3\xA9", "a=caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // The server keeps its requests from case to case; without this the check for exactly one
    // request would fail on the second case.
    server.clear_requests();
    test::ScopedCookies scoped(cookies, c.cached);
    // The cache gives back even a value that will not be sent, so the filtering happens when the
    // request is built and not when the cookies are stored.
    EXPECT_EQ(cookies.get(), c.cached);
    (void)search_google_play_http(cookies, "x", "en");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("cookie"), c.sent) << c.cached.value_or("<none>");
    EXPECT_EQ(requests[0].header("user-agent"), std::string(kDesktopUserAgent));
  }
  // The comparison above would pass whatever the constant says, so its length is pinned
  // separately.
  EXPECT_EQ(kDesktopUserAgent.size(), 111u);
}

TEST_F(GooglePlay, ReadersSendTheCachedCookiesWhileABootstrapRuns) {
  server.on("GET", "/store/search", Reply::html("<html></html>"));
  test::ScopedCookies scoped(cookies, "a=1");
  {
    // A bootstrap holds its turn (on this thread or another): readers neither wait nor
    // go without the cookies the cache holds.
    auto turn = cookies.begin_bootstrap();
    // A search from a second thread while this one holds the turn. A reader that waited for the
    // turn would hang the join below, because the turn ends only after it; the search made on this
    // thread would then be waiting for itself.
    std::thread other([&] {
      EXPECT_EQ(cookies.get(), "a=1");
      (void)search_google_play_http(cookies, "x", "en");
    });
    other.join();
    (void)search_google_play_http(cookies, "x", "en");
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) EXPECT_EQ(request.header("cookie"), "a=1");
}

// ---- Search --------------------------------------------------------------------------------

TEST_F(GooglePlay, SearchEncodesTheQueryAndMapsTheCountry) {
  server.on("GET", "/store/search", Reply::html("<html></html>"));
  struct Case {
    std::string keyword, language, query;
  };
  // A space becomes %20, so a literal plus has to go out as %2B, and non-ASCII text is escaped
  // byte by byte. The language is sent unchanged as hl and also picks the country: pt gives br and
  // fil gives ph, while pt-BR and zh give us.
  const Case cases[] = {
      {"photo editor", "en", "q=photo%20editor&c=apps&hl=en&gl=us"},
      {"caf\xC3\xA9", "fr", "q=caf%C3%A9&c=apps&hl=fr&gl=fr"},
      {"a+b&c", "pt", "q=a%2Bb%26c&c=apps&hl=pt&gl=br"},
      {"x", "fil", "q=x&c=apps&hl=fil&gl=ph"},
      {"x", "pt-BR", "q=x&c=apps&hl=pt-BR&gl=us"},
      {"x", "zh", "q=x&c=apps&hl=zh&gl=us"},
  };
  for (const Case& c : cases) {
    server.clear_requests();
    (void)search_google_play_http(cookies, c.keyword, c.language);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/store/search");
    EXPECT_EQ(requests[0].query, c.query);
  }
  // search_url puts the host taken from the environment in front of the same path and query that
  // the request uses.
  EXPECT_EQ(search_url("photo editor", "pt"),
            server.base_url() + "/store/search?q=photo%20editor&c=apps&hl=pt&gl=br");
}

TEST_F(GooglePlay, SearchReadsTheRealPage) {
  server.on("GET", "/store/search", Reply::file(test::real_fixture(kSearch2026).string()));
  auto result = search_google_play_http(cookies, "panda", "en");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->keyword, "panda");
  EXPECT_EQ(result->language, "en");
  EXPECT_EQ(result->store, "Google Play");
  // titles and metadata run in parallel: they have the same length, and index 0 of both is the
  // same app.
  ASSERT_EQ(result->titles.size(), 19u);
  ASSERT_EQ(result->metadata.size(), 19u);
  EXPECT_EQ(result->titles[0], "Little Panda's Restaurant");
  EXPECT_EQ(result->metadata[0].app_id, "com.sinyee.babybus.restaurant");

  auto started = logs.find("GP HTTP search");
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->level, logging::Level::Info);
  EXPECT_EQ(started->target, "kavrel::gp_http");
  EXPECT_NE(started->field("url").value_or("").find("/store/search?q=panda&c=apps&hl=en&gl=us"),
            std::string::npos);
  auto parsed = logs.find("GP HTTP search results parsed");
  ASSERT_TRUE(parsed.has_value());
  // Log fields are compared as text, so the count is the string "19".
  EXPECT_EQ(parsed->field("count"), "19");
}

TEST_F(GooglePlay, SearchPagesWithoutAppsOrBlocks) {
  // The replies are served in the order given. The first page has no data block, which is an
  // error; the second has a ds:4 block whose list of sections is empty, which is a valid search
  // that found nothing.
  server.on_sequence("GET", "/store/search",
                     {Reply::html("<html>no blocks</html>"),
                      Reply::html(testing::page(testing::block("ds:4", "[[null,[]]]")))});
  auto none = search_google_play_http(cookies, "x", "en");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "No AF_initDataCallback blocks found in HTML");
  auto empty = search_google_play_http(cookies, "x", "en");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->titles.empty());
  EXPECT_TRUE(empty->metadata.empty());
}

TEST_F(GooglePlay, StatusTexts) {
  struct Case {
    int status;
    std::string search, detail;
  };
  // A 404 is an ordinary HTTP error for search but means an unknown app for the detail page. The
  // 429 text is shared by both, and a code without a standard name gets a placeholder. The 301 has
  // no Location header, so there is nothing to follow and it is reported like the other statuses.
  // The app id appears in the messages as given, with its space unescaped.
  const Case cases[] = {
      {404, "GP search HTTP error: 404 Not Found", "App not found: com.x y"},
      {429, "Google Play rate limit (429)", "Google Play rate limit (429)"},
      {503, "GP search HTTP error: 503 Service Unavailable",
       "GP detail HTTP error: 503 Service Unavailable for com.x y"},
      {500, "GP search HTTP error: 500 Internal Server Error",
       "GP detail HTTP error: 500 Internal Server Error for com.x y"},
      {599, "GP search HTTP error: 599 <unknown status code>",
       "GP detail HTTP error: 599 <unknown status code> for com.x y"},
      {301, "GP search HTTP error: 301 Moved Permanently",
       "GP detail HTTP error: 301 Moved Permanently for com.x y"},
  };
  for (const Case& c : cases) {
    // Each case registers the same two paths again, so the routes of the case before are dropped
    // first.
    server.clear_routes();
    server.on("*", "/store/search", Reply::with_status(c.status, "body"));
    server.on("*", "/store/apps/details", Reply::with_status(c.status, "body"));
    EXPECT_EQ(search_google_play_http(cookies, "x", "en").error(), c.search);
    EXPECT_EQ(fetch_gp_app_detail(cookies, "com.x y", "en").error(), c.detail);
  }
}

TEST_F(GooglePlay, FollowsRedirectsToThePage) {
  // The Location is a bare path, to be resolved against the server that sent it. Success proves
  // the second page was read: a reply without a data block would have been an error.
  server.on("GET", "/store/search",
            std::move(Reply::with_status(302)).header("Location", "/elsewhere"));
  server.on("GET", "/elsewhere", Reply::html(testing::page(testing::block("ds:4", "[[null,[]]]"))));
  EXPECT_TRUE(search_google_play_http(cookies, "x", "en").has_value());
}

TEST_F(GooglePlay, TransportFailures) {
  server.on("GET", "/store/search", Reply::hanging());
  server.on("GET", "/store/apps/details", Reply::hanging());
  // The server never answers, so this limit is what ends both calls. It holds until the end of the
  // test and keeps each wait to about 150 ms.
  ScopedGpRequestTimeout short_limit(150ms);
  auto search = search_google_play_http(cookies, "x", "en");
  ASSERT_FALSE(search.has_value());
  EXPECT_TRUE(search.error().starts_with("GP search request failed: ")) << search.error();
  EXPECT_NE(search.error().find("timed out"), std::string::npos) << search.error();
  auto detail = fetch_gp_app_detail(cookies, "com.x", "en");
  ASSERT_FALSE(detail.has_value());
  EXPECT_TRUE(detail.error().starts_with("GP detail request failed: ")) << detail.error();
  EXPECT_NE(detail.error().find("timed out"), std::string::npos) << detail.error();
}

// Stands outside the fixture because each part needs a host of its own: an address nobody listens
// on, then servers that send raw bytes.
TEST(GooglePlayTransport, RefusedConnectionAndStalledBodies) {
  CookieCache cookies;
  std::string closed;
  {
    FakeHttpServer gone;
    // The address is copied out before the server ends with this block; afterwards connections to
    // it are refused.
    closed = gone.base_url();
  }
  {
    test::ScopedEnv host("KAVREL_HOST_GOOGLE_PLAY", closed);
    auto search = search_google_play_http(cookies, "x", "en");
    ASSERT_FALSE(search.has_value());
    EXPECT_TRUE(search.error().starts_with("GP search request failed: ")) << search.error();
    // The cause is worded by the system or the HTTP library, so the test asks only that some text
    // follows the prefix.
    EXPECT_GT(search.error().size(), std::string("GP search request failed: ").size());
  }
  // Bodies cut short after their head: the connection closes, no time limit is involved.
  {
    // The head promises 1000 bytes and only the 6 of "<html>" arrive. As a 200 has already been
    // received, the error is about reading the HTML and not about the request. The one answer
    // serves both the search and the detail call.
    test::RawHttpServer stalled(std::vector<test::RawAnswer>{
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<html>", true}});
    test::ScopedEnv host("KAVREL_HOST_GOOGLE_PLAY", stalled.base_url());
    auto search = search_google_play_http(cookies, "x", "en");
    ASSERT_FALSE(search.has_value());
    EXPECT_TRUE(search.error().starts_with("Failed to read GP search HTML: ")) << search.error();
    auto detail = fetch_gp_app_detail(cookies, "com.x", "en");
    ASSERT_FALSE(detail.has_value());
    EXPECT_TRUE(detail.error().starts_with("Failed to read GP detail HTML: ")) << detail.error();
  }
  {
    // The status of a reply is judged before its body is read.
    test::RawHttpServer limited(std::vector<test::RawAnswer>{
        {"HTTP/1.1 429 Too Many Requests\r\nContent-Length: 1000\r\n\r\nslow", true}});
    // This body is cut short too, 4 bytes of 1000, so reading it before looking at the status
    // would give the "Failed to read" text instead of the rate limit.
    test::ScopedEnv host("KAVREL_HOST_GOOGLE_PLAY", limited.base_url());
    EXPECT_EQ(search_google_play_http(cookies, "x", "en").error(), "Google Play rate limit (429)");
    EXPECT_EQ(fetch_gp_app_detail(cookies, "com.x", "en").error(), "Google Play rate limit (429)");
  }
}

// ---- App detail ----------------------------------------------------------------------------

TEST_F(GooglePlay, DetailReadsTheRealPage) {
  server.on("GET", "/store/apps/details", Reply::file(test::real_fixture(kTranslate2026).string()));
  auto detail = fetch_gp_app_detail(cookies, "com.google.android.apps.translate", "ja");
  ASSERT_TRUE(detail.has_value()) << detail.error();
  EXPECT_EQ(detail->title, "Google Translate");
  EXPECT_EQ(detail->app_id, "com.google.android.apps.translate");
  // The detail call makes a single request and leaves the reviews empty; they come from
  // fetch_gp_reviews.
  EXPECT_TRUE(detail->reviews.empty());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/store/apps/details");
  EXPECT_EQ(requests[0].query, "id=com.google.android.apps.translate&hl=ja&gl=jp");
  auto parsed = logs.find("GP HTTP detail parsed");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->field("desc_len"), std::to_string(detail->description.size()));
  EXPECT_TRUE(logs.find("GP HTTP app detail").has_value());
}

TEST_F(GooglePlay, DetailPageErrorsPassThrough) {
  // The status is 200, so the failure comes from the page reader, and its text is returned without
  // a prefix or the app id.
  server.on("GET", "/store/apps/details", Reply::html("<html></html>"));
  EXPECT_EQ(fetch_gp_app_detail(cookies, "a b", "en").error(),
            "Could not find ds:5 block in app detail HTML");
  EXPECT_EQ(server.requests()[0].query, "id=a%20b&hl=en&gl=us");
}

// ---- Reviews -------------------------------------------------------------------------------

json review(const std::string& text, int rating, const std::string& author = "Ann") {
  // The layout is positional: the id at 0, the author's name inside an array at 1, the rating at 2
  // and the text at 4. The null at 3 keeps the text in its place.
  return json::array({"id", json::array({author}), rating, nullptr, text});
}

// A reply page: the reviews, and a token where the reader looks for it.
Reply reviews_reply(const json& reviews, const std::optional<std::string>& token) {
  // The token sits at [1][1]. Without one, [1] is null, which tells the reader that no page
  // follows.
  const json data =
      json::array({reviews, token ? json::array({nullptr, *token}) : json(nullptr), nullptr});
  // The payload is JSON text inside a JSON string, hence the dump() here and a second one for the
  // envelope; a reader has to parse twice.
  const json outer = json::array(
      {json::array({"wrb.fr", "oCPfdb", data.dump(), nullptr, nullptr, nullptr, "generic"})});
  // The prefix, an empty line and the envelope make three lines. The reader rejects a reply with
  // fewer, so the empty line must stay.
  return Reply::text(")]}'\n\n" + outer.dump() + "\n");
}

// Ratings cycle from 1 to 5: a0 gets 1, a4 gets 5 and a5 gets 1 again. A page of 40 therefore has
// 8 reviews of each rating.
json numbered(const std::string& prefix, int n) {
  json out = json::array();
  for (int i = 0; i < n; ++i) out.push_back(review(prefix + std::to_string(i), i % 5 + 1));
  return out;
}

constexpr const char* kReviewsPath = "/_/PlayStoreUi/data/batchexecute";

// Adds a sleeper that records the waits between tries, so the tests can compare them exactly. It
// is declared before use_sleeper, which holds on to it and must end first.
class GooglePlayReviews : public GooglePlay {
 protected:
  test::RecordingSleeper sleeper;
  test::ScopedDefaultSleeper use_sleeper{sleeper};

  // The bodies of the review requests in the order they arrived. Each one carries the page token,
  // so the list shows how the paging went.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& r : server.requests_to(kReviewsPath)) out.push_back(r.body);
    return out;
  }
};

TEST_F(GooglePlayReviews, EachRunSendsTheCookiesOfItsOwnCache) {
  server.on("GET", "/store/search", Reply::html("<html></html>"));
  server.on("POST", kReviewsPath, reviews_reply(json::array(), std::nullopt));
  // A second cache stands for another run. The calls below switch between the two, so cookies kept
  // in shared state would turn up in the wrong request.
  CookieCache other_run("b=2");
  test::ScopedCookies scoped(cookies, "a=1");
  (void)search_google_play_http(cookies, "x", "en");
  (void)search_google_play_http(other_run, "x", "en");
  (void)fetch_gp_app_detail(other_run, "com.x", "en");
  (void)fetch_gp_reviews(cookies, "app", "en", 3, 1);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("cookie"), "a=1");
  EXPECT_EQ(requests[1].header("cookie"), "b=2");
  EXPECT_EQ(requests[2].header("cookie"), "b=2");
  EXPECT_EQ(requests[3].header("cookie"), "a=1");
}

TEST_F(GooglePlayReviews, RequestShape) {
  server.on("POST", kReviewsPath, reviews_reply(json::array({review("ok", 4)}), std::nullopt));
  auto reviews = fetch_gp_reviews(cookies, "com.example", "pt", 3, 40);
  ASSERT_TRUE(reviews.has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kReviewsPath);
  // Language and country travel in the query, mapped as for search (pt gives br), while the app
  // id, sort, count and token go into the body.
  EXPECT_EQ(requests[0].query,
            "rpcids=oCPfdb&source-path=%2Fstore%2Fapps%2Fdetails&f.sid=-380418803346031185"
            "&bl=boq_playuiserver_20190903.08_p0&hl=pt&gl=br&authuser=0&soc-app=121&soc-platform=1&"
            "soc-device=1"
            "&_reqid=1065213&rt=c");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded;charset=UTF-8");
  EXPECT_EQ(requests[0].header("user-agent"), std::string(kDesktopUserAgent));
  EXPECT_EQ(requests[0].body, build_reviews_request_body("com.example", 3, 40, std::nullopt));
  auto start = logs.find("GP HTTP reviews");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->field("sort"), "3");
  EXPECT_EQ(start->field("count"), "40");
  // The count logged at the start is the number asked for, 40; this one is the number received, 1.
  EXPECT_EQ(logs.find("GP HTTP reviews fetched")->field("count"), "1");
}

TEST_F(GooglePlayReviews, PagesUntilTheCountThenCutsAndSorts) {
  server.on_sequence(
      "POST", kReviewsPath,
      {reviews_reply(numbered("a", 40), "t1"), reviews_reply(numbered("b", 40), "t2"),
       reviews_reply(numbered("c", 40), "t3")});
  // Two pages give 80 of the 100 wanted, so a third is fetched. That makes 120, the last 20 are
  // cut, and the token "t3" is never used.
  auto reviews = fetch_gp_reviews(cookies, "app", "en", 2, 100);
  ASSERT_TRUE(reviews.has_value());
  // Each request asks for a full 40, even the last one, when only 20 are missing, and carries the
  // token of the reply before it.
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          build_reviews_request_body("app", 2, 40, std::nullopt),
                          build_reviews_request_body("app", 2, 40, std::string("t1")),
                          build_reviews_request_body("app", 2, 40, std::string("t2"))}));
  ASSERT_EQ(reviews->size(), 100u);
  // The first 100 in arrival order were kept (c20..c39 cut), then sorted stably by rating.
  std::vector<std::string> ones;
  for (std::size_t i = 0; i < reviews->size(); ++i) {
    if (i > 0) {
      EXPECT_LE((*reviews)[i - 1].rating, (*reviews)[i].rating);
    }
    if ((*reviews)[i].rating == 1) ones.push_back((*reviews)[i].text);
    EXPECT_NE((*reviews)[i].text, "c20");
  }
  // There are 8 ones from a, 8 from b and 4 from c. That c20, c25, c30 and c35 are absent, though
  // they are rated 1 as well, shows that the cut comes before the sort: sorting first would have
  // kept all 24.
  EXPECT_EQ(ones, (std::vector<std::string>{"a0",  "a5",  "a10", "a15", "a20", "a25", "a30",
                                            "a35", "b0",  "b5",  "b10", "b15", "b20", "b25",
                                            "b30", "b35", "c0",  "c5",  "c10", "c15"}));
  // Pages that succeed follow one another without a wait; only retries sleep.
  EXPECT_TRUE(sleeper.sleeps().empty());
}

TEST_F(GooglePlayReviews, ShortPageWithATokenAsksAgainForAFullPage) {
  server.on_sequence(
      "POST", kReviewsPath,
      {reviews_reply(numbered("a", 25), "t1"), reviews_reply(numbered("b", 25), std::nullopt)});
  // The first page has 25 of 40, and its token leads to a second request for 40 and not for the
  // missing 15. The 50 reviews are then cut to 40.
  auto reviews = fetch_gp_reviews(cookies, "app", "en", 3, 40);
  EXPECT_EQ(reviews.value().size(), 40u);
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          build_reviews_request_body("app", 3, 40, std::nullopt),
                          build_reviews_request_body("app", 3, 40, std::string("t1"))}));
}

TEST_F(GooglePlayReviews, ZeroCountAndEmptyPagesEndThePaging) {
  server.on("POST", kReviewsPath, reviews_reply(numbered("a", 2), "t"));
  // A count of 0 still sends one request, with 0 in its body; the two reviews that come back are
  // cut away.
  EXPECT_TRUE(fetch_gp_reviews(cookies, "app", "en", 3, 0).value().empty());
  EXPECT_EQ(bodies(),
            (std::vector<std::string>{build_reviews_request_body("app", 3, 0, std::nullopt)}));

  server.clear_requests();
  // The token alone must not keep the paging going: this route gives the same empty page every
  // time, so following "t" would never end. An empty page is a normal end, hence no warning in the
  // log.
  server.on("POST", kReviewsPath, reviews_reply(json::array(), "t"));
  EXPECT_TRUE(fetch_gp_reviews(cookies, "app", "en", 3, 40).value().empty());
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_FALSE(logs.find("GP reviews fetch failed after retries").has_value());
}

TEST_F(GooglePlayReviews, SortIsStable) {
  server.on("POST", kReviewsPath,
            reviews_reply(json::array({review("five", 5), review("one-a", 1), review("three", 3),
                                       review("one-b", 1)}),
                          std::nullopt));
  // Ratings rise from 1 to 5, and the two ones keep their order of arrival.
  auto reviews = fetch_gp_reviews(cookies, "app", "en", 2, 40).value();
  std::vector<std::string> texts;
  for (const auto& r : reviews) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"one-a", "one-b", "three", "five"}));
}

TEST_F(GooglePlayReviews, RateLimitThenSuccessWaitsOnce) {
  server.on_sequence(
      "POST", kReviewsPath,
      {Reply::with_status(429), reviews_reply(json::array({review("ok", 4)}), std::nullopt)});
  auto reviews = fetch_gp_reviews(cookies, "app", "en", 3, 40);
  EXPECT_EQ(reviews.value().size(), 1u);
  // A 429 is worth another try, after the first wait of 500 ms.
  EXPECT_EQ(sleeper.sleeps(), (std::vector<runtime::Duration>{500ms}));
  EXPECT_TRUE(logs.find("GP reviews rate limited (429), will retry").has_value());
  auto retry = logs.find("Retrying GP reviews request");
  ASSERT_TRUE(retry.has_value());
  EXPECT_EQ(retry->level, logging::Level::Debug);
  // Attempts are counted from 0, so the first retry is attempt 1.
  EXPECT_EQ(retry->field("attempt"), "1");
}

TEST_F(GooglePlayReviews, ThreeFailuresOnTheFirstPageGiveAnEmptyList) {
  server.on("POST", kReviewsPath, Reply::with_status(503));
  auto reviews = fetch_gp_reviews(cookies, "app", "en", 3, 40);
  // Giving up is not an error to the caller: the result holds an empty list, and the cause goes to
  // the log as a warning.
  ASSERT_TRUE(reviews.has_value());
  EXPECT_TRUE(reviews->empty());
  EXPECT_EQ(server.request_count(), 3u);
  // Three tries have two waits between them, the second twice as long as the first, and none after
  // the last try.
  EXPECT_EQ(sleeper.sleeps(), (std::vector<runtime::Duration>{500ms, 1000ms}));
  auto failed = logs.find("GP reviews fetch failed after retries");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->level, logging::Level::Warn);
  EXPECT_EQ(failed->field("error"), "HTTP 503 Service Unavailable");
  EXPECT_EQ(logs.find("GP reviews batchexecute non-success")->field("status"),
            "503 Service Unavailable");
}

TEST_F(GooglePlayReviews, UnreadableReplyIsNotAskedForAgain) {
  // Two lines, one fewer than the reader needs. The server did answer with success, so this ends
  // the fetch at once instead of using up the tries.
  server.on("POST", kReviewsPath, Reply::text(")]}'\n[]"));
  EXPECT_TRUE(fetch_gp_reviews(cookies, "app", "en", 3, 40).value().empty());
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_TRUE(sleeper.sleeps().empty());
  auto parse = logs.find("Failed to parse GP reviews");
  ASSERT_TRUE(parse.has_value());
  EXPECT_EQ(parse->field("error"), "Reviews response has only 2 lines, need at least 3");
  // The parse error is logged where it occurs and again as the reason for giving up, though no
  // retry took place.
  EXPECT_EQ(logs.find("GP reviews fetch failed after retries")->field("error"),
            "Reviews response has only 2 lines, need at least 3");
}

TEST_F(GooglePlayReviews, FailedLaterPageKeepsWhatCameBefore) {
  server.on_sequence("POST", kReviewsPath,
                     {reviews_reply(numbered("a", 3), "t1"), Reply::with_status(500)});
  auto reviews = fetch_gp_reviews(cookies, "app", "en", 3, 40);
  EXPECT_EQ(reviews.value().size(), 3u);
  // One request for the first page and three tries at the second, which all get the 500.
  EXPECT_EQ(server.request_count(), 4u);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<runtime::Duration>{500ms, 1000ms}));
  // With three reviews already in hand, the failed page just ends the paging, and the warning for
  // an empty first page is not logged.
  EXPECT_FALSE(logs.find("GP reviews fetch failed after retries").has_value());
}

TEST_F(GooglePlayReviews, TransportFailuresUseUpAttempts) {
  server.on("POST", kReviewsPath, Reply::hanging());
  // Each of the three tries runs into this limit in real time, about 300 ms together; the waits
  // between them are only recorded.
  ScopedGpRequestTimeout short_limit(100ms);
  EXPECT_TRUE(fetch_gp_reviews(cookies, "app", "en", 3, 40).value().empty());
  EXPECT_EQ(sleeper.sleeps(), (std::vector<runtime::Duration>{500ms, 1000ms}));
  auto error = logs.find("GP reviews request error");
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->field("error").value_or("").starts_with("Request failed: "));
  // The record found is that of the first try, counted from 0.
  EXPECT_EQ(error->field("attempt"), "0");
  EXPECT_TRUE(logs.find("GP reviews fetch failed after retries")
                  ->field("error")
                  .value_or("")
                  .starts_with("Request failed: "));
}

TEST_F(GooglePlayReviews, RealReplyPage) {
  server.on("POST", kReviewsPath,
            Reply::file(test::real_fixture(
                            "gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt")
                            .string()));
  auto reviews = fetch_gp_reviews(cookies, "com.google.android.apps.translate", "en", 2, 40);
  // The recorded page holds more than the 40 asked for, so one request is enough and the surplus
  // is cut.
  ASSERT_EQ(reviews.value().size(), 40u);
  EXPECT_EQ(server.request_count(), 1u);
  for (std::size_t i = 1; i < reviews->size(); ++i)
    EXPECT_LE((*reviews)[i - 1].rating, (*reviews)[i].rating);
}

TEST_F(GooglePlayReviews, RealRepliesPageWithTheirToken) {
  const std::string page1 = "gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt";
  const std::string page2 = "gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page2.txt";
  // The 500 is there to catch a third request: it would add a body to the list and leave retry
  // waits in the sleeper, and both are checked below.
  server.on_sequence("POST", kReviewsPath,
                     {Reply::file(test::real_fixture(page1).string()),
                      Reply::file(test::real_fixture(page2).string()), Reply::with_status(500)});
  const std::string app = "com.google.android.apps.translate";
  auto reviews = fetch_gp_reviews(cookies, app, "en", 2, 300);
  ASSERT_TRUE(reviews.has_value()) << reviews.error();
  // 150 reviews a page: the second page is asked for with the first page's token, and the
  // count is reached there.
  const auto first = parse_reviews_response(test::read_file(test::real_fixture(page1)));
  ASSERT_TRUE(first.has_value() && first->next_token.has_value());
  EXPECT_EQ(bodies(),
            (std::vector<std::string>{build_reviews_request_body(app, 2, 40, std::nullopt),
                                      build_reviews_request_body(app, 2, 40, first->next_token)}));
  EXPECT_EQ(reviews->size(), 300u);
  const auto second = parse_reviews_response(test::read_file(test::real_fixture(page2)));
  ASSERT_TRUE(second.has_value());
  // Sorting by rating moves the reviews, so the first and last of each page are looked for
  // anywhere in the result. Finding all four shows that neither page lost an end.
  for (const auto& page : {*first, *second}) {
    for (const auto& review : {page.reviews.front(), page.reviews.back()})
      EXPECT_NE(std::find(reviews->begin(), reviews->end(), review), reviews->end()) << review.text;
  }
  EXPECT_TRUE(sleeper.sleeps().empty());
}

}  // namespace
}  // namespace kavrel::gp_http
