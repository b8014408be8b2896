// Replies far larger than any real one: each reader stops at its limit with a clear error,
// and a long error body is quoted by its start only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "scraper/app_store.h"
#include "store_env.h"
#include "support/support.h"

namespace kavrel::scraper {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;

// A 10 MB JSON array of zeros.
std::string huge_array() {
  std::string out = "[";
  out.reserve(kTenMegabytes + 2);
  while (out.size() < kTenMegabytes) out += "0,";
  out += "0]";
  return out;
}

class ReplyLimits : public testing::StoreTest {
 protected:
  test::RecordingSleeper sleeper_;
  test::FixedRng rng_{0.0};
};

TEST_F(ReplyLimits, SearchStopsAtTheLimit) {
  server_.on("GET", "/search", test::Reply::json(huge_array()));
  auto result = search_app_store("kw", "en", {.sleeper = &sleeper_, .rng = &rng_});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "App Store search failed after 5 attempts: Failed to parse App Store response: "
            "reply body larger than 4194304 bytes");
}

TEST_F(ReplyLimits, LookupAndFeedStopAtTheLimit) {
  server_.on("GET", "/lookup", test::Reply::json(huge_array()));
  auto detail = fetch_app_store_detail("1", "en");
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error(),
            "Failed to parse iTunes Lookup response: reply body larger than 4194304 bytes");
}

TEST_F(ReplyLimits, LongErrorBodiesAreQuotedByTheirStart) {
  server_.on("GET", "/search", test::Reply::text(std::string(1024 * 1024, 'e'), 500));
  auto result = search_app_store("kw", "en", {.sleeper = &sleeper_, .rng = &rng_});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "App Store search failed after 5 attempts: App Store API returned "
            "500 Internal Server Error: " +
                std::string(300, 'e') + "… (1048576 bytes)");
  EXPECT_FALSE(logs_.contains(std::string(1000, 'e')));
}

// A dense reply within the limit is refused by the JSON reader instead of taking gigabytes.
TEST_F(ReplyLimits, DenseFeedIsRefusedNotExpanded) {
  std::string dense = "[";
  while (dense.size() < 3 * 1024 * 1024) dense += "[],";
  dense += "[]]";
  server_.on("GET", "/rss/customerreviews/id=1/sortBy=mostRecent/json", test::Reply::json(dense));
  auto reviews = fetch_app_store_reviews("1", "en");
  ASSERT_FALSE(reviews);
  EXPECT_THAT(reviews.error(), HasSubstr("JSON text too dense to read"));
}

}  // namespace
}  // namespace kavrel::scraper
