// Search volume estimates: the point tables and the worked keyword examples with scripted
// suggestion lists, then both estimates against a loopback store.
#include "scraper/volume.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/json.h"
#include "logging/capture.h"
#include "scraper/app_store_search.h"
#include "support/support.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using json::Json;
using test::Reply;
using Texts = std::vector<std::string>;

// ---- Tables --------------------------------------------------------------------------------

TEST(VolumeTables, PrefixLengths) {
  // Lengths 2, 3 and 4 are used up to the keyword length, followed by the full length if it is not
  // among them already. Length 13 therefore skips 5 to 12, and a single character is asked as it
  // is.
  const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases{
      {1, {1}}, {2, {2}}, {3, {2, 3}}, {4, {2, 3, 4}}, {5, {2, 3, 4, 5}}, {13, {2, 3, 4, 13}}};
  for (const auto& [length, want] : cases)
    EXPECT_EQ(gp_volume_prefix_lengths(length), want) << length;
}

TEST(VolumeTables, Points) {
  // A shorter prefix earns more points: lengths 1 and 2 share the top value, 5 and 6 share 20, and
  // 7 and 13 both give 10.
  const std::vector<std::pair<std::size_t, int>> prefix{{1, 50}, {2, 50}, {3, 40}, {4, 30},
                                                        {5, 20}, {6, 20}, {7, 10}, {13, 10}};
  for (const auto& [length, points] : prefix) EXPECT_EQ(gp_prefix_points(length), points) << length;
  // Positions count from 1, so the first suggestion earns 50.
  const std::vector<std::pair<std::size_t, int>> position{{1, 50},  {2, 42}, {3, 35}, {4, 28},
                                                          {5, 22},  {6, 15}, {7, 15}, {8, 10},
                                                          {10, 10}, {11, 5}, {40, 5}};
  for (const auto& [p, points] : position) EXPECT_EQ(gp_position_points(p), points) << p;
  // The pairs sit on both sides of the steps, for example 7 matches give 65 and 8 give 80. Zero
  // matches still give 15.
  const std::vector<std::pair<std::size_t, double>> as{
      {0, 15}, {1, 30},  {2, 40},  {3, 55},  {4, 55},   {5, 65},  {7, 65},
      {8, 80}, {12, 80}, {13, 90}, {18, 90}, {19, 100}, {25, 100}};
  for (const auto& [t, volume] : as) EXPECT_EQ(as_volume_for_matches(t), volume) << t;
}

TEST(VolumeTables, AppStoreTitleMatches) {
  // The count is of titles, not of words. "Habitual" is the third match because it contains
  // "habit"; a keyword word may be just part of a title word.
  EXPECT_EQ(as_keyword_matches("habit tracker", {"Habit Tracker", "Streak Board", "Habitual",
                                                 "Simple habit tracker", "Daily"}),
            3u);
  // Both words have two letters and are too short to count, so even a title that contains the
  // whole keyword is no match.
  EXPECT_EQ(as_keyword_matches("to do", {"To Do List", "todo"}), 0u);
  // Three letters are enough: "the" is found inside "Other", and "weather" matches the first
  // title.
  EXPECT_EQ(as_keyword_matches("the weather", {"Weather Now", "Other Apps", "Rain"}), 2u);
  // Case folding has to cover accented letters as well, since each title matches one word only
  // after folding.
  EXPECT_EQ(as_keyword_matches("ÉTÉ Météo", {"météo france", "ÉTÉ"}), 2u);
}

// ---- Google Play with scripted suggestions ---------------------------------------------------

struct Script {
  std::map<std::string, Texts> lists;  // prefix -> list; other prefixes fail
  std::vector<std::string> asked;

  // The returned function keeps a pointer to this Script, so the Script must outlive it.
  SuggestionFetcher fetcher() {
    return
        [this](std::string_view term,
               std::string_view language) -> std::expected<std::vector<std::string>, std::string> {
          EXPECT_EQ(language, "en");
          // Recorded before the lookup, so prefixes that fail appear in `asked` too.
          asked.emplace_back(term);
          auto it = lists.find(std::string(term));
          if (it == lists.end())
            return std::unexpected("Google Play suggestions request failed: refused");
          return it->second;
        };
  }
};

class GpVolume : public ::testing::Test {
 protected:
  test::RecordingSleeper sleeper_;
  test::ScopedDefaultSleeper use_sleeper_{sleeper_};
  logging::CaptureGuard logs_;
};

TEST_F(GpVolume, WorkedExamples) {
  struct Case {
    std::string keyword;
    std::map<std::string, Texts> lists;
    double volume;
    std::vector<std::string> asked;
  };
  // The score adds the points of the shortest prefix with a match to those of the best position in
  // any list. "Habit Tracker" takes 50 from "ha" and 50 from first place under "hab". In the first
  // "chess" case "c" is part of the keyword and counts as position 1, giving 20 + 50 = 70. In the
  // second, "pizza" is no match, so "ch" earns nothing and "ches" gives 30 + 15 = 45. Without any
  // match the result is 5.
  const std::vector<Case> cases{
      {"Habit Tracker",
       {{"ha", {"hats", "habit tracker", "halloween"}},
        {"hab", {"habit tracker", "habit planner"}}},
       100,
       {"ha", "hab", "habi", "habit tracker"}},
      {"chess",
       {{"chess", {"c", "d", "e", "f", "g", "h", "chess clock"}}},
       70,
       {"ch", "che", "ches", "chess"}},
      {"chess",
       {{"ches", {"a", "b", "x", "y", "z", "w", "chess clock"}}, {"ch", {"pizza"}}},
       45,
       {"ch", "che", "ches", "chess"}},
      {"go", {}, 5, {"go"}},
      {"x", {}, 5, {"x"}},
      {"photoshop",
       {{"photoshop", {"a", "b", "c", "d", "e", "f", "g", "h", "photoshop"}}},
       20,
       {"ph", "pho", "phot", "photoshop"}},
      {"Météo", {{"mét", {"météo"}}}, 90, {"mé", "mét", "mété", "météo"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own Script, so `asked` starts empty.
    Script script{c.lists, {}};
    sleeper_.clear();
    EXPECT_EQ(estimate_gp_volume_with(c.keyword, "en", script.fetcher()), c.volume) << c.keyword;
    // Prefixes are cut from the lowercased keyword by characters, not bytes, as "mé" shows. Asking
    // goes on after a perfect score: "habi" and the full keyword follow "hab".
    EXPECT_EQ(script.asked, c.asked) << c.keyword;
    // 200 ms after every request, the last one included.
    EXPECT_EQ(sleeper_.sleeps(), std::vector<runtime::Duration>(c.asked.size(), 200ms))
        << c.keyword;
  }
}

TEST_F(GpVolume, LogsTheEstimate) {
  // Only "ha" is answered, with the keyword in second place: 50 + 42 = 92. The other prefixes fail
  // without ending the estimate.
  Script script{{{"ha", {"hats", "habit tracker"}}}, {}};
  estimate_gp_volume_with("Habit Tracker", "en", script.fetcher());
  auto event = logs_.find("GP volume estimate");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->field("score"), "92");
  EXPECT_EQ(event->field("in_suggest"), "true");
  EXPECT_EQ(event->field("best_position"), "Some(2)");
  EXPECT_EQ(event->field("min_prefix_len"), "Some(2)");

  // Clearing the log makes sure the next lookup cannot find the first estimate's event.
  logs_.clear();
  Script none{{}, {}};
  EXPECT_EQ(estimate_gp_volume_with("zzzz", "en", none.fetcher()), 5);
  event = logs_.find("GP volume estimate");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->field("in_suggest"), "false");
  EXPECT_EQ(event->field("best_position"), "None");
}

TEST_F(GpVolume, BlankKeywordAsksNothing) {
  // The script would answer an empty prefix, so an empty `asked` shows that blank keywords stop
  // before the fetcher and do not merely fail in it.
  Script script{{{"", {"anything"}}}, {}};
  EXPECT_EQ(estimate_gp_volume_with("", "en", script.fetcher()), 5);
  EXPECT_EQ(estimate_gp_volume_with("  ", "en", script.fetcher()), 5);
  EXPECT_TRUE(script.asked.empty());
}

// ---- Against the loopback store ------------------------------------------------------------

class StoreVolume : public ::testing::Test {
 protected:
  // Both store hosts point at the same server, and the tests tell them apart by path. The server,
  // sleeper and generator come before the scoped overrides that use them.
  test::NoProxyEnv no_proxy_;
  test::FakeHttpServer server_;
  test::ScopedEnv itunes_{"KAVREL_HOST_ITUNES", server_.base_url()};
  test::ScopedEnv play_{"KAVREL_HOST_GOOGLE_PLAY", server_.base_url()};
  test::RecordingSleeper sleeper_;
  test::ScopedDefaultSleeper use_sleeper_{sleeper_};
  // The scripted 7 makes the random part of the waits predictable: 57 ms for Google Play and 3007
  // ms for the App Store.
  test::SequenceRng rng_{{7}};
  test::ScopedDefaultRng use_rng_{rng_};
  logging::CaptureGuard logs_;
};

constexpr const char* kBatchPath = "/_/PlayStoreUi/data/batchexecute";

// Wraps each suggestion in an array of its own, then embeds the serialised payload as a string in
// the outer array. The extra "di" row is one the reader has to pass over to reach the suggestions.
std::string batch_reply(const Texts& suggestions) {
  Json list = Json::array();
  for (const auto& s : suggestions) list.push_back(Json::array({s}));
  const Json inner = Json::array({Json::array({list, Json::array({"CAhKAggD"})})});
  const Json outer = Json::array({Json::array({"wrb.fr", "IJ4APc", json::to_compact(inner), nullptr,
                                               nullptr, nullptr, "generic"}),
                                  Json::array({"di", 62})});
  return ")]}'\n\n" + json::to_compact(outer) + "\n";
}

// Titles travel in trackName, and resultCount is kept equal to the number of titles.
std::string itunes_reply(const Texts& titles) {
  Json results = Json::array();
  for (const auto& t : titles) results.push_back(Json{{"trackName", t}, {"kind", "software"}});
  return json::to_compact(Json{{"resultCount", titles.size()}, {"results", results}});
}

TEST_F(StoreVolume, GooglePlaySuggestions) {
  // The 503 hits the second prefix, "hab". It costs only that prefix and is not retried, so four
  // prefixes still make four requests. "ha" supplies the prefix points and a later list the first
  // place: 50 + 50 = 100.
  server_.on_sequence("POST", kBatchPath,
                      {Reply::text(batch_reply({"hats", "habit tracker"})), Reply::with_status(503),
                       Reply::text(batch_reply({"habit tracker"}))});
  EXPECT_EQ(estimate_gp_volume("Habit Tracker", "de"), 100);
  const auto requests = server_.requests_to(kBatchPath);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].query, "rpcids=IJ4APc&hl=de&gl=de");
  // The percent-encoded form of \"ha\". Including the quotes ensures that the prefix is exactly
  // "ha" and not the start of a longer one.
  EXPECT_NE(requests[0].body.find("%5C%22ha%5C%22"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[3].body.find("habit%20tracker"), std::string::npos) << requests[3].body;
  // First wait 50 + r mod 150 (the scripted r is 7), then 200 ms after each request.
  EXPECT_EQ(sleeper_.sleeps(), (std::vector<runtime::Duration>{57ms, 200ms, 200ms, 200ms, 200ms}));
  ASSERT_FALSE(rng_.int_requests().empty());
  // The bounds are inclusive, so 0 to 149 gives a first wait of 50 to 199 ms.
  EXPECT_EQ(rng_.int_requests()[0], (std::pair<std::int64_t, std::int64_t>{0, 149}));
}

TEST_F(StoreVolume, AppStoreSearch) {
  server_.on("GET", "/search",
             Reply::json(itunes_reply(
                 {"Habit Tracker", "Streak Board", "Habitual", "Simple habit tracker", "Daily"})));
  // Three of the five titles match, which the table maps to 55.
  EXPECT_EQ(estimate_as_volume("Habit Tracker", "ja"), 55);
  const auto requests = server_.requests_to("/search");
  ASSERT_EQ(requests.size(), 1u);
  // The language "ja" becomes the country "jp", and the keyword is sent in its original case.
  EXPECT_EQ(requests[0].query, "term=Habit%20Tracker&country=jp&media=software&limit=25");
  // A fixed 3000 ms plus the scripted 7. With the range 0 to 1999 the wait stays below five
  // seconds.
  EXPECT_EQ(sleeper_.sleeps(), (std::vector<runtime::Duration>{3007ms}));
  EXPECT_EQ(rng_.int_requests()[0], (std::pair<std::int64_t, std::int64_t>{0, 1999}));
  auto event = logs_.find("AS volume estimate");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->field("score"), "55");
  EXPECT_EQ(event->field("total_results"), "5");
  EXPECT_EQ(event->field("keyword_matches"), "3");
}

TEST_F(StoreVolume, AppStoreWithoutUsableReply) {
  struct Case {
    const char* name;
    Reply reply;
    double volume;
  };
  std::vector<Case> cases;
  // A readable reply whose titles do not match scores 15, while the failed and empty replies below
  // score 5.
  cases.push_back({"any results, no long word", Reply::json(itunes_reply({"To Do", "Notes"})), 15});
  cases.push_back({"no results", Reply::json(itunes_reply({})), 5});
  cases.push_back({"503", Reply::with_status(503, "busy"), 5});
  cases.push_back({"not JSON", Reply::text("<html>oops</html>"), 5});
  // One bad entry spoils the whole reply. If "To Do" were still counted, the result would be 15.
  cases.push_back({"entry without trackName",
                   Reply::json(R"({"results":[{"trackName":"To Do"},{"kind":"x"}]})"), 5});
  cases.push_back({"results missing", Reply::json(R"({"resultCount":0})"), 5});
  for (auto& c : cases) {
    server_.clear_routes();
    // The reply is moved out of the case, which is why the loop takes a non-const reference.
    server_.on("GET", "/search", std::move(c.reply));
    logs_.clear();
    EXPECT_EQ(estimate_as_volume("to do", "en"), c.volume) << c.name;
    auto event = logs_.find("AS volume estimate");
    ASSERT_TRUE(event.has_value()) << c.name;
    // A volume of 5 marks the cases that count as having no results; the first case has two.
    if (c.volume == 5) {
      EXPECT_EQ(event->field("total_results"), "0") << c.name;
    }
  }
}

TEST_F(StoreVolume, AppStoreTimeOutAndRefusedConnection) {
  {
    // The cap keeps the hanging reply from stalling the test, and it ends with this block.
    ScopedRequestTimeoutCap cap(300ms);
    server_.on("GET", "/search", Reply::hanging());
    EXPECT_EQ(estimate_as_volume("chess", "en"), 5);
  }
  // Starting and then stopping a server yields a local address that was just in use and has no
  // listener any more. The URL is copied while the server still runs.
  test::FakeHttpServer closed;
  const std::string closed_url = closed.base_url();
  closed.stop();
  // Overrides the fixture's host setting for the rest of this test.
  test::ScopedEnv itunes{"KAVREL_HOST_ITUNES", closed_url};
  EXPECT_EQ(estimate_as_volume("chess", "en"), 5);
}

// Lets `full` waits run their length, then cuts every later one short, as the sleeper of
// a scan that stopped taking estimates does.
class GivingUpSleeper final : public runtime::Sleeper {
 public:
  explicit GivingUpSleeper(std::size_t full) : full_(full) {}
  // Forwards with an empty token, so waits without a token are recorded and use up the allowance
  // as well.
  void sleep_for(runtime::Duration duration) override { (void)sleep_for(duration, {}); }
  bool sleep_for(runtime::Duration duration, const runtime::CancelToken& cancel) override {
    // The wait is recorded before the comparison, so the nth wait sees a size of n. With `full_`
    // at 1 the first wait returns true and the second false.
    sleeps.push_back(duration);
    return sleeps.size() <= full_ && !cancel.is_cancelled();
  }
  std::vector<runtime::Duration> sleeps;

 private:
  std::size_t full_;
};

TEST_F(StoreVolume, AnEstimateWhoseWaitIsCutShortAsksNoFurther) {
  server_.on("POST", kBatchPath, Reply::text(batch_reply({"habit tracker"})));
  server_.on("GET", "/search", Reply::json(itunes_reply({"Habit Tracker"})));
  struct Case {
    std::size_t full_waits;
    // With two full waits, the opening wait and the pause after the first request pass, so a
    // second request goes out before its pause is cut. Five full waits still give 4, since there
    // are only four prefixes.
    std::size_t gp_requests;
  };
  // The first wait comes before any request; then one pause after each of the four.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 4}}) {
    server_.clear_requests();
    GivingUpSleeper sleeper(c.full_waits);
    // The returned volume is ignored, because only the number of requests matters here.
    estimate_gp_volume("Habit Tracker", "en", {}, sleeper, rng_);
    EXPECT_EQ(server_.requests_to(kBatchPath).size(), c.gp_requests) << c.full_waits;
  }

  server_.clear_requests();
  GivingUpSleeper cut(0);
  // The App Store estimate waits before its single request, so cutting that wait gives 5 with
  // nothing sent.
  EXPECT_EQ(estimate_as_volume("Habit Tracker", "en", cut, rng_), 5);
  EXPECT_TRUE(server_.requests_to("/search").empty());
  GivingUpSleeper waits(1);
  // One full wait is enough for the request, and its single matching title gives 30.
  EXPECT_EQ(estimate_as_volume("Habit Tracker", "en", waits, rng_), 30);
  EXPECT_EQ(server_.requests_to("/search").size(), 1u);
}

}  // namespace
}  // namespace kavrel::scraper
