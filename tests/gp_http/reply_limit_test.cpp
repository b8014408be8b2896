// A Google Play reply far larger than any real page stops at the reader's limit.
#include <gtest/gtest.h>

#include <string>

#include "gp_http/gp_http.h"
#include "logging/capture.h"
#include "support/fake_http_server.h"
#include "support/scoped_env.h"

namespace kavrel::gp_http {
namespace {

TEST(GooglePlayReplyLimit, PagesLargerThanTheLimitAreRefused) {
  test::FakeHttpServer server;
  test::ScopedEnv host{"KAVREL_HOST_GOOGLE_PLAY", server.base_url()};
  logging::CaptureGuard logs;
  // Served as octet-stream: the fake server would spend seconds compressing text.
  const std::string page = "<html>" + std::string(10 * 1024 * 1024, 'p') + "</html>";
  test::Reply big;
  big.body = page;
  big.content_type = "application/octet-stream";
  server.on("GET", "/store/search", big);
  server.on("GET", "/store/apps/details", big);

  const CookieCache cookies;
  auto search = search_google_play_http(cookies, "x", "en");
  ASSERT_FALSE(search);
  EXPECT_EQ(search.error(), "Failed to read GP search HTML: reply body larger than 8388608 bytes");
  auto detail = fetch_gp_app_detail(cookies, "com.example", "en");
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error(), "Failed to read GP detail HTML: reply body larger than 8388608 bytes");
}

}  // namespace
}  // namespace kavrel::gp_http
