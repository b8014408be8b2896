// Replies whose head arrives but whose body is cut short: each reader treats the body as
// unreadable the way it treats other unreadable bodies. The connection closes after the
// first bytes of the body, so no time limit is involved (a body cut by a time-out takes the
// same path: the head was received, the body was not).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scraper/app_store.h"
#include "store_env.h"
#include "support/raw_http_server.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using testing::itunes_app;
using testing::itunes_reply;

std::vector<test::RawAnswer> cut_short(int status, const char* reason) {
  return {{"HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"results\":[",
           true}};
}

class BrokenBody : public testing::StoreTest {
 protected:
  test::RecordingSleeper sleeper_;
  test::FixedRng rng_{0.0};
};

TEST_F(BrokenBody, SearchRateLimitWithUnreadableBodyCountsAsEmpty) {
  test::RawHttpServer raw(cut_short(429, "Too Many Requests"));
  point("KAVREL_HOST_ITUNES", raw.base_url());
  auto result = search_app_store("kw", "en", {.sleeper = &sleeper_, .rng = &rng_});
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      "App Store search failed after 5 attempts: App Store API returned 429 Too Many Requests: ");
  EXPECT_EQ(sleeper_.count(), 4u);
}

TEST_F(BrokenBody, SearchSuccessStatusWithUnreadableBodyIsADecodingFailure) {
  test::RawHttpServer raw(cut_short(200, "OK"));
  point("KAVREL_HOST_ITUNES", raw.base_url());
  auto result = search_app_store("kw", "en", {.sleeper = &sleeper_, .rng = &rng_});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(
      "App Store search failed after 5 attempts: Failed to parse App Store response: "))
      << result.error();
  EXPECT_EQ(sleeper_.count(), 0u);
}

TEST_F(BrokenBody, LookupAndFeed) {
  test::RawHttpServer raw(cut_short(200, "OK"));
  point("KAVREL_HOST_ITUNES", raw.base_url());
  auto detail = fetch_app_store_detail("1", "en");
  ASSERT_FALSE(detail);
  EXPECT_TRUE(detail.error().starts_with("Failed to parse iTunes Lookup response: "))
      << detail.error();

  auto reviews = fetch_app_store_reviews("1", "en");
  ASSERT_FALSE(reviews);
  EXPECT_TRUE(reviews.error().starts_with("Failed to parse reviews JSON: ")) << reviews.error();

  // A feed refused with a broken body is still just "no reviews".
  test::RawHttpServer refused(cut_short(503, "Service Unavailable"));
  point("KAVREL_HOST_ITUNES", refused.base_url());
  reviews = fetch_app_store_reviews("1", "en");
  ASSERT_TRUE(reviews) << reviews.error();
  EXPECT_TRUE(reviews->empty());
}

TEST_F(BrokenBody, HintsWithUnreadableBodyFallBack) {
  test::RawHttpServer raw(cut_short(200, "OK"));
  point("KAVREL_HOST_APP_STORE_HINTS", raw.base_url());
  server_.on("GET", "/search", test::Reply::json(itunes_reply({itunes_app("Photo Lab")})));
  auto got = get_app_store_suggestions("photo", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<std::string>{"photo", "Photo Lab"}));
}

TEST_F(BrokenBody, GooglePlayWithUnreadableBodyGivesNothing) {
  test::RawHttpServer raw(cut_short(200, "OK"));
  point("KAVREL_HOST_GOOGLE_PLAY", raw.base_url());
  auto got = get_google_play_suggestions("photo", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->empty());
}

}  // namespace
}  // namespace kavrel::scraper
