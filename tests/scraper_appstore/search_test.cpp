// App Store search against a loopback iTunes host: the request, the result, and the five
// attempts with their waits, recorded instead of slept.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "scraper/app_store.h"
#include "store_env.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using testing::itunes_app;
using testing::itunes_reply;

using Ms = std::chrono::milliseconds;

// Drives search_app_store against a fake HTTP server and checks what it sent, returned, logged and
// waited for. The fixture injects a recording sleeper and a scripted random source, so a run of
// five attempts finishes without real waiting and its jitter is predictable. A typical test
// registers a route on server_, calls search, then inspects the result together with server_,
// logs_ and sleeper_. Those recorders accumulate within a test, so loops that run several searches
// clear them between cases. The last tests replace the host, the defaults or the cancel token to
// reach the other ways a run can end.
std::vector<Ms> in_ms(const std::vector<runtime::Duration>& sleeps) {
  std::vector<Ms> out;
  for (auto d : sleeps) out.push_back(std::chrono::duration_cast<Ms>(d));
  return out;
}

// StoreTest has already pointed the store hosts at server_ when a test body starts, so a search
// reaches the loopback server without further setup. sleeper_ and rng_ are handed over by address
// and live as long as the fixture, which outlasts the calls using them.
class AppStoreSearch : public testing::StoreTest {
 protected:
  std::expected<StoreSearchResult, std::string> search(std::string_view keyword,
                                                       std::string_view lang = "en") {
    return search_app_store(keyword, lang, {.sleeper = &sleeper_, .rng = &rng_});
  }

  test::RecordingSleeper sleeper_;
  // Jitter in milliseconds, one value per rate-limit wait. Both ends of the range 0 to 999 occur,
  // giving 3000 + 0, 6000 + 999, 12000 + 500 and 24000 + 1.
  test::SequenceRng rng_{{0, 999, 500, 1}};
};

TEST_F(AppStoreSearch, RealReplyGivesTitlesAndFigures) {
  // The reply is labelled text/javascript, so decoding must not depend on a JSON content type.
  server_.on(
      "GET", "/search",
      Reply::file(test::real_fixture("itunes_search_lookup/2019_mas_search_macSoftware_things.json")
                      .string(),
                  "text/javascript; charset=utf-8"));
  auto result = search("things");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->keyword, "things");
  EXPECT_EQ(result->language, "en");
  EXPECT_EQ(result->store, "App Store");
  // The two lists run in parallel, one slot per entry. The sizes are asserted first because the
  // indexing below would be out of range on a shorter list.
  ASSERT_EQ(result->titles.size(), 12u);
  ASSERT_EQ(result->metadata.size(), 12u);
  EXPECT_EQ(result->titles[0], "Things 3");
  EXPECT_EQ(result->titles[1], "TickTick: Things & Tasks To Do");
  EXPECT_EQ(result->metadata[0].app_id, "904280696");
  EXPECT_EQ(result->metadata[0].developer, "Cultured Code GmbH & Co. KG");
  EXPECT_EQ(result->metadata[0].category, "Productivity");
  EXPECT_EQ(result->metadata[0].store_url,
            "https://apps.apple.com/us/app/things-3/id904280696?mt=12&uo=4");
  // This reply yields no download figure, and that has to show as an absent value, not as zero.
  EXPECT_EQ(result->metadata[0].download_count, std::nullopt);
  EXPECT_TRUE(sleeper_.sleeps().empty());

  auto start = logs_.find("App Store search");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->level, logging::Level::Info);
  EXPECT_EQ(start->target, "kavrel::scraper");
  // Captured string fields keep their surrounding quotes, while numbers such as the count below
  // appear bare.
  EXPECT_EQ(start->field("keyword"), "\"things\"");
  EXPECT_EQ(start->field("lang"), "\"en\"");
  EXPECT_EQ(start->field("url"),
            "\"" + server_.base_url() + "/search?term=things&country=us&media=software&limit=50\"");
  auto found = logs_.find("App Store results found");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->field("count"), "12");
}

TEST_F(AppStoreSearch, RequestCarriesEncodedTermAndStorefront) {
  server_.on("GET", "/search", Reply::json(itunes_reply({})));
  struct Case {
    const char* keyword;
    const char* lang;
    const char* query;
  };
  // The language picks the country: pt gives br, ja gives jp, and the unknown xx falls back to us.
  // Terms are percent-encoded as UTF-8 bytes, so ü becomes %C3%BC and a space %20 rather than a
  // plus, while the characters - . _ ~ pass through unchanged.
  const Case cases[] = {
      {"photo editor", "pt", "term=photo%20editor&country=br&media=software&limit=50"},
      {"über & co", "de", "term=%C3%BCber%20%26%20co&country=de&media=software&limit=50"},
      {"notes", "xx", "term=notes&country=us&media=software&limit=50"},
      {"a-b.c_d~e", "ja", "term=a-b.c_d~e&country=jp&media=software&limit=50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    // The route stays in place for all cases, but the recorded requests must go, or the count of
    // one below would fail from the second case on.
    server_.clear_requests();
    auto result = search(c.keyword, c.lang);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->keyword, c.keyword);
    EXPECT_EQ(result->language, c.lang);
    auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/search");
    EXPECT_EQ(reqs[0].query, c.query);
    EXPECT_FALSE(reqs[0].header("User-Agent").has_value());
  }
}

TEST_F(AppStoreSearch, EmptyResultsAreASuccess) {
  server_.on(
      "GET", "/search",
      Reply::file(test::real_fixture("itunes_search_lookup/2016_fastlane_lookup_empty_results.json")
                      .string()));
  auto result = search("nothing");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->titles.empty());
  EXPECT_TRUE(result->metadata.empty());
  // A search without hits still logs its closing event, with a count of zero.
  EXPECT_EQ(logs_.find("App Store results found")->field("count"), "0");
}

TEST_F(AppStoreSearch, EntriesKeepOrderAndAnEntryWithoutIdStays) {
  // The two equal entries show that nothing is deduplicated or sorted. The entry without an id has
  // no address either, yet keeps its slot, so metadata[3] still belongs to the title "A".
  server_.on("GET", "/search",
             Reply::json(itunes_reply({itunes_app("B", 2), itunes_app("No id"), itunes_app("B", 2),
                                       itunes_app("A", 1)})));
  auto result = search("x");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->titles, (std::vector<std::string>{"B", "No id", "B", "A"}));
  EXPECT_EQ(result->metadata[1].app_id, std::nullopt);
  EXPECT_EQ(result->metadata[1].store_url, std::nullopt);
  EXPECT_EQ(result->metadata[3].app_id, "1");
}

// Whole failing runs: each script repeats its last reply; the waits are recorded.
TEST_F(AppStoreSearch, RetryAndWaitTables) {
  // One scripted run. The length of waits is also the number of sleeps expected, and warns counts
  // warning events from the scraper's log target.
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::vector<Ms> waits;
    std::string error;  // empty = success
    std::size_t warns;
  };
  // An entry without trackName makes the whole reply undecodable. Column 25 in the expected error
  // is the closing brace of that entry: 12 characters lead up to the list and the entry takes 13
  // more.
  const std::string bad = R"({"results":[{"trackId":1}]})";
  // The status decides the wait after attempt n. 429 and 403 wait 3000 ms doubled per attempt plus
  // jitter, and warn. Other error statuses wait n times 2000 ms, silently and without jitter. An
  // undecodable 200 is retried at once. The "mixed" case shows that n counts all attempts: 429
  // waits 3000, 503 on attempt two 4000, the bad body nothing, and 404 on attempt four 8000.
  std::vector<Case> cases;
  cases.push_back(
      {"429 every time",
       {Reply::text("slow 1", 429), Reply::text("slow 2", 429), Reply::text("slow 3", 429),
        Reply::text("slow 4", 429), Reply::text("slow 5", 429)},
       {3000ms, 6999ms, 12500ms, 24001ms},
       "App Store search failed after 5 attempts: App Store API returned 429 Too Many Requests: "
       "slow 5",
       4});
  cases.push_back({"403 every time",
                   {Reply::text("<html>denied</html>", 403)},
                   {3000ms, 6999ms, 12500ms, 24001ms},
                   "App Store search failed after 5 attempts: App Store API returned 403 "
                   "Forbidden: <html>denied</html>",
                   4});
  cases.push_back({"500 every time",
                   {Reply::text("oops", 500)},
                   {2000ms, 4000ms, 6000ms, 8000ms},
                   "App Store search failed after 5 attempts: App Store API returned 500 Internal "
                   "Server Error: oops",
                   0});
  cases.push_back({"undecodable every time",
                   {Reply::json(bad)},
                   {},
                   "App Store search failed after 5 attempts: Failed to parse App Store response: "
                   "missing field "
                   "`trackName` at line 1 column 25",
                   0});
  cases.push_back({"HTML page with 200 every time",
                   {Reply::html("<html><body>Maintenance</body></html>")},
                   {},
                   "App Store search failed after 5 attempts: Failed to parse App Store response: "
                   "expected value "
                   "at line 1 column 1",
                   0});
  cases.push_back({"500 once, then results",
                   {Reply::text("", 500), Reply::json(itunes_reply({itunes_app("A", 1)}))},
                   {2000ms},
                   "",
                   0});
  cases.push_back({"mixed",
                   {Reply::text("", 429), Reply::text("", 503), Reply::json(bad),
                    Reply::text("", 404), Reply::json(itunes_reply({itunes_app("A", 1)}))},
                   {3000ms, 4000ms, 8000ms},
                   "",
                   1});
  cases.push_back({"success after four 429s",
                   {Reply::text("", 429), Reply::text("", 429), Reply::text("", 429),
                    Reply::text("", 429), Reply::json(itunes_reply({}))},
                   {3000ms, 6999ms, 12500ms, 24001ms},
                   "",
                   4});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_routes();
    server_.clear_requests();
    sleeper_.clear();
    logs_.clear();
    // A fresh sequence per case restarts the jitter at 0. With the shared rng_, a case would begin
    // wherever the previous one stopped.
    test::SequenceRng rng({0, 999, 500, 1});
    server_.on_sequence("GET", "/search", c.replies);

    auto result = search_app_store("kw", "en", {.sleeper = &sleeper_, .rng = &rng});
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      // Failing runs must use up all five attempts, yet have at most four waits, since nothing
      // follows the last one.
      EXPECT_EQ(server_.request_count(), 5u);
    }
    EXPECT_EQ(in_ms(sleeper_.sleeps()), c.waits);
    std::size_t warns = 0;
    for (const auto& e : logs_.events_of("kavrel::scraper"))
      warns += e.level == logging::Level::Warn;
    EXPECT_EQ(warns, c.warns);
  }
}

TEST_F(AppStoreSearch, RateLimitWarnsWithBackoffAndDrawsZeroTo999) {
  server_.on("GET", "/search", Reply::text("", 429));
  auto result = search("kw");
  ASSERT_FALSE(result);
  std::vector<std::string> attempts, backoffs;
  for (const auto& e : logs_.events()) {
    if (e.message != "App Store rate limited, backing off") continue;
    EXPECT_EQ(e.level, logging::Level::Warn);
    EXPECT_EQ(e.field("keyword"), "\"kw\"");
    attempts.push_back(*e.field("attempt"));
    backoffs.push_back(*e.field("backoff_ms"));
  }
  EXPECT_EQ(attempts, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(backoffs, (std::vector<std::string>{"3000", "6999", "12500", "24001"}));
  // Four draws for five refused attempts, each over 0 to 999: the final failure returns without
  // drawing.
  const std::vector<std::pair<std::int64_t, std::int64_t>> ranges(4, {0, 999});
  EXPECT_EQ(rng_.int_requests(), ranges);
}

TEST_F(AppStoreSearch, TransportFailureEveryTime) {
  // This override comes after the fixture's own, so the search now meets a port where connections
  // fail.
  point("KAVREL_HOST_ITUNES", testing::closed_base_url());
  auto result = search("kw");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(
      "App Store search failed after 5 attempts: App Store request failed: "))
      << result.error();
  // The detail after the prefix comes from the transport layer, so the test requires some text
  // there without fixing its wording.
  EXPECT_GT(
      result.error().size(),
      std::string("App Store search failed after 5 attempts: App Store request failed: ").size());
  EXPECT_EQ(in_ms(sleeper_.sleeps()), (std::vector<Ms>{2000ms, 4000ms, 6000ms, 8000ms}));

  std::vector<std::string> attempts;
  for (const auto& e : logs_.events()) {
    if (e.message != "App Store request failed, retrying") continue;
    EXPECT_EQ(e.level, logging::Level::Warn);
    EXPECT_TRUE(e.field("error")->starts_with("\"App Store request failed: "));
    attempts.push_back(*e.field("attempt"));
  }
  EXPECT_EQ(attempts, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_FALSE(logs_.find("App Store results found"));
}

TEST_F(AppStoreSearch, ServerThatNeverAnswersCountsAsATransportFailure) {
  // The hanging reply never completes, so a timeout has to end each attempt. The 100 ms cap keeps
  // five of them short.
  ScopedRequestTimeoutCap cap(100ms);
  server_.on("GET", "/search", Reply::hanging());
  auto result = search("kw");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(
      "App Store search failed after 5 attempts: App Store request failed: "))
      << result.error();
  EXPECT_EQ(sleeper_.count(), 4u);
}

TEST_F(AppStoreSearch, DefaultSeamsAreUsedWithoutOptions) {
  test::RecordingSleeper sleeper;
  test::FixedRng rng(0.0);
  // The scoped defaults are declared after the objects they refer to, so they are destroyed first
  // and the defaults never outlive their targets. The fixed 0.0 gives zero jitter, hence exactly
  // 3000 ms.
  test::ScopedDefaultSleeper s(sleeper);
  test::ScopedDefaultRng r(rng);
  server_.on_sequence("GET", "/search", {Reply::text("", 429), Reply::json(itunes_reply({}))});
  auto result = search_app_store("kw", "en");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(in_ms(sleeper.sleeps()), (std::vector<Ms>{3000ms}));
}

TEST_F(AppStoreSearch, StoppedCallerEndsTheRunDuringAWait) {
  runtime::CancelToken cancel;
  // Cancelling from inside the first sleep makes the timing exact: one request has been answered
  // and no second one may follow. The error then carries the last failure behind a "cancelled"
  // prefix instead of the count of attempts.
  sleeper_.on_sleep([&](runtime::Duration) { cancel.cancel(); });
  server_.on("GET", "/search", Reply::text("busy", 429));
  auto result =
      search_app_store("kw", "en", {.sleeper = &sleeper_, .rng = &rng_, .cancel = &cancel});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "App Store search cancelled: App Store API returned 429 Too Many Requests: busy");
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(sleeper_.count(), 1u);
}

}  // namespace
}  // namespace kavrel::scraper
