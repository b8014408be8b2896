// A Google Play detail with its low-rated and newest reviews merged, against a loopback store.
#include "gp_http/detail_with_reviews.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gp_http/reviews.h"
#include "json/json.h"
#include "logging/capture.h"
#include "support/support.h"

namespace kavrel::gp_http {
namespace {

using namespace std::chrono_literals;
using json::Json;
using test::Reply;

const std::string kTranslatePage =
    "gp_app_html/2026_MrAdex77_details_com.google.android.apps.translate.html";
constexpr const char* kAppId = "com.google.android.apps.translate";
constexpr const char* kBatchPath = "/_/PlayStoreUi/data/batchexecute";

// Rows are positional: the rating sits at index 2 and the text at index 4, so the null between
// them has to stay or the text moves out of its slot.
Json review(const std::string& text, int rating) {
  return Json::array({"id", Json::array({"Ann"}), rating, nullptr, text});
}

// Builds the whole HTTP body of a review answer. The review list is serialised first and then
// embedded as a string in the outer array, so it is encoded as JSON twice, and the guard line goes
// in front of the result. An empty vector still gives a well-formed reply that holds an empty
// list.
Reply reviews_reply(const std::vector<Json>& reviews) {
  Json list = Json::array();
  for (const auto& r : reviews) list.push_back(r);
  const Json data = Json::array({list, nullptr, nullptr});
  const Json outer = Json::array({Json::array(
      {"wrb.fr", "oCPfdb", json::to_compact(data), nullptr, nullptr, nullptr, "generic"})});
  return Reply::text(")]}'\n\n" + json::to_compact(outer) + "\n");
}

std::vector<std::string> texts(const std::vector<StoreReview>& reviews) {
  std::vector<std::string> out;
  for (const auto& r : reviews) out.push_back(r.text);
  return out;
}

TEST(MergeNewestReviews, KeysAreTheFirstEightyCharacters) {
  const std::string long_a = std::string(79, 'a') + "é";  // 80 characters, 81 bytes
  std::vector<StoreReview> merged{{long_a + " first ending", {}, 1}, {"short", {}, 2}};
  // Only texts that were present before the merge block an incoming review. The first two entries
  // are dropped although their ratings differ, and the long one although its ending differs too.
  // Both "fresh" entries stay because incoming reviews are not compared with each other, and the
  // 79 letters stay because that key is one character shorter.
  merge_newest_reviews(merged, {{long_a + " other ending", {}, 5},
                                {"short", {}, 5},
                                {"fresh", {}, 4},
                                {"fresh", {}, 4},
                                {std::string(79, 'a'), {}, 3}});
  EXPECT_EQ(texts(merged), (std::vector<std::string>{long_a + " first ending", "short", "fresh",
                                                     "fresh", std::string(79, 'a')}));
}

class DetailWithReviews : public ::testing::Test {
 protected:
  // Declaration order matters here: play_ reads the URL of server_, and use_sleeper_ takes
  // sleeper_, so the objects they depend on must be built first and are destroyed last.
  test::NoProxyEnv no_proxy_;
  test::FakeHttpServer server_;
  test::ScopedEnv play_{"KAVREL_HOST_GOOGLE_PLAY", server_.base_url()};
  test::RecordingSleeper sleeper_;
  test::ScopedDefaultSleeper use_sleeper_{sleeper_};
  logging::CaptureGuard logs_;
  CookieCache cookies_;
};

TEST_F(DetailWithReviews, MergesLowRatedThenNewNewestReviews) {
  server_.on("GET", "/store/apps/details",
             Reply::file(test::real_fixture(kTranslatePage).string(), "application/octet-stream"));
  // Built with the production body builder, so the handler can recognise the low-rated request by
  // an exact comparison. If these arguments differed from the ones the fetch uses, both requests
  // would get the newest list.
  const std::string low_body = build_reviews_request_body(kAppId, 3, 40, std::nullopt);
  // The body is captured by value, so the handler owns its copy.
  server_.on_handler("POST", kBatchPath, [low_body](const test::RecordedRequest& request) {
    if (request.body == low_body)
      return reviews_reply({review("crashes", 1), review("ads everywhere", 2)});
    // "ads everywhere" comes back in both lists, with rating 2 and then rating 5, to exercise the
    // duplicate check.
    return reviews_reply({review("ads everywhere", 5), review("great", 5)});
  });
  auto detail = fetch_gp_app_detail_with_reviews(cookies_, kAppId, "en");
  ASSERT_TRUE(detail.has_value()) << detail.error();
  EXPECT_EQ(detail->title, "Google Translate");
  EXPECT_EQ(detail->store, "Google Play");
  // Sorted by rating by the review reader; the newest duplicate is dropped.
  EXPECT_EQ(texts(detail->reviews),
            (std::vector<std::string>{"crashes", "ads everywhere", "great"}));
  EXPECT_EQ(server_.request_count(kBatchPath), 2u);
  // Two review requests give two pauses; the detail page adds none.
  EXPECT_EQ(sleeper_.sleeps(), (std::vector<runtime::Duration>{200ms, 200ms}));
  auto merged = logs_.find("GP reviews merged into detail");
  ASSERT_TRUE(merged.has_value());
  // Two low-rated reviews plus one new newest review make 3. Captured fields are compared as text.
  EXPECT_EQ(merged->field("review_count"), "3");
  EXPECT_TRUE(logs_.find("GP low-rated reviews fetched").has_value());
  EXPECT_TRUE(logs_.find("GP newest reviews fetched").has_value());
}

TEST_F(DetailWithReviews, NoReviewsKeepsTheDetail) {
  server_.on("GET", "/store/apps/details",
             Reply::file(test::real_fixture(kTranslatePage).string(), "application/octet-stream"));
  // Both review requests get the same valid but empty list, so this covers having no reviews and
  // not a failed request.
  server_.on("POST", kBatchPath, reviews_reply({}));
  auto detail = fetch_gp_app_detail_with_reviews(cookies_, kAppId, "en");
  ASSERT_TRUE(detail.has_value()) << detail.error();
  EXPECT_TRUE(detail->reviews.empty());
  EXPECT_FALSE(logs_.find("GP reviews merged into detail").has_value());
}

TEST_F(DetailWithReviews, DetailErrorIsTheErrorAndNoReviewIsAsked) {
  server_.on("GET", "/store/apps/details", Reply::with_status(404, "gone"));
  auto detail = fetch_gp_app_detail_with_reviews(cookies_, "com.example.gone", "en");
  ASSERT_FALSE(detail.has_value());
  EXPECT_EQ(detail.error(), "App not found: com.example.gone");
  // The error has to end the call before the review stage, so there is neither a batch request nor
  // a pause.
  EXPECT_EQ(server_.request_count(kBatchPath), 0u);
  EXPECT_TRUE(sleeper_.sleeps().empty());
}

}  // namespace
}  // namespace kavrel::gp_http
