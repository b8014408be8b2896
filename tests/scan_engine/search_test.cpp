// Steps 1 and 2: seeds, the scrape cache, the store searches with their pacing, limits and
// App Store stop rule, the results and competitors they produce.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "db/search_cache.h"
#include "scan_engine/scan_engine.h"
#include "scan_engine/steps.h"
#include "scan_test_support.h"
#include "support/fake_ai_server.h"

namespace kavrel::scan_engine::testing {
namespace {

using namespace std::chrono_literals;
using test::Emitted;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The tests check the search step at two levels. Most start a whole scan and read its effects from
// the returned results, the database, the listener's messages and the fake stores' call record;
// the others call one task function directly, with their own counters and context, to see state a
// scan does not return. The fake stores, sleeper and captured logs belong to the fixture and keep
// adding up within a test, so a second scan in the same test needs its own listener, and call
// counts cover both scans.
class Searches : public ScanTest {};

TEST_F(Searches, CacheHitsSkipTheStoresAndAreWrittenAgain) {
  // "alpha" has a fresh entry in object form for Google Play and a bare title array for the
  // App Store; "beta" has none.
  const std::string object_entry = db::cached_search_to_json(
      {"Cached One", "Cached Two"},
      {AppMetadata{4.0, 50, "10+", "Cache Dev", "Tools", "cached.one", "https://c/1"},
       AppMetadata{}});
  // Both entries must be in the database before the scan starts, because it decides what to fetch
  // from what the cache holds. Entries are kept per keyword, language and store, so these two
  // cover only the "alpha" half of the plan.
  ASSERT_TRUE(db().set_cached_scrape("alpha", "en", "Google Play", object_entry).has_value());
  ASSERT_TRUE(db().set_cached_scrape("alpha", "en", "App Store", R"(["Bare Title"])").has_value());

  // The request names no store, so both are searched: 2 keywords x 1 language x 2 stores = 4
  // searches, two of them cached.
  auto outcome = run(custom_request({"alpha", "beta"}, {"en"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();

  // Only the uncached searches reached the stores.
  std::vector<std::string> searched;
  for (const auto& c : stores_.calls()) searched.push_back(c.store + "/" + c.keyword);
  // Google Play and App Store searches may overlap, so the order of the recorded calls is not
  // fixed and must not be asserted.
  EXPECT_THAT(searched, UnorderedElementsAre("Google Play/beta", "App Store/beta"));
  auto messages = listener_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "4 total searches: 2 cached, 2 to fetch (3 concurrent)..."),
            messages.end());

  // Cached outcomes come first, in plan order.
  ASSERT_EQ(outcome->results.size(), 4u);
  const db::KeywordResult& gp = outcome->results[0];
  EXPECT_EQ(gp.store, "Google Play");
  EXPECT_EQ(gp.top_app_titles, (std::vector<std::string>{"Cached One", "Cached Two"}));
  // The URL list has one place per metadata entry. The second app has no URL but keeps an empty
  // place, so URLs stay lined up with the titles.
  EXPECT_EQ(gp.top_app_urls,
            (std::vector<std::optional<std::string>>{"https://c/1", std::nullopt}));
  // Rating, count, downloads, developer and category all come from the first metadata entry; the
  // empty second one does not affect them.
  EXPECT_EQ(gp.avg_rating, 4.0);
  EXPECT_EQ(gp.rating_count, 50u);
  EXPECT_EQ(gp.download_count, "10+");
  EXPECT_EQ(gp.developer, "Cache Dev");
  EXPECT_EQ(gp.category, "Tools");
  const db::KeywordResult& bare = outcome->results[1];
  EXPECT_EQ(bare.store, "App Store");
  EXPECT_EQ(bare.top_app_titles, (std::vector<std::string>{"Bare Title"}));
  // Without metadata the list is empty, not one empty place per title, so code that pairs titles
  // with URLs must allow for a shorter URL list.
  EXPECT_EQ(bare.top_app_urls, (std::vector<std::optional<std::string>>{}));
  EXPECT_FALSE(bare.avg_rating.has_value());
  EXPECT_FALSE(bare.developer.has_value());

  // The bare entry was rewritten in the object form; no competitor came from it.
  auto rewritten = db().get_cached_scrape("alpha", "en", "App Store", 24);
  ASSERT_TRUE(rewritten.has_value() && rewritten->has_value());
  EXPECT_EQ(**rewritten, R"({"metadata":[],"titles":["Bare Title"]})");
  auto fetched = db().get_cached_scrape("beta", "en", "Google Play", 24);
  ASSERT_TRUE(fetched.has_value() && fetched->has_value());
  EXPECT_EQ(db::cached_search_from_json(**fetched).titles,
            (std::vector<std::string>{"beta Pro", "Daily beta", "Shared Planner"}));
  auto competitors = db().get_competitor_apps(static_cast<std::uint64_t>(outcome->scan_id));
  ASSERT_TRUE(competitors.has_value());
  std::vector<std::string> ids;
  for (const auto& c : *competitors) ids.push_back(c.store + "/" + c.app_id);
  // Seven rows: one from the cached Google Play entry, whose second app has no id, and three from
  // each of the two "beta" searches. "Shared Planner" appears twice because the same id in another
  // store is a separate competitor.
  EXPECT_THAT(ids, UnorderedElementsAre("Google Play/cached.one", "Google Play/beta.pro",
                                        "Google Play/beta.daily", "Google Play/shared.planner",
                                        "App Store/beta.pro", "App Store/beta.daily",
                                        "App Store/shared.planner"));

  // A second scan the same day is served from the cache alone.
  test::RecordingScanListener second;
  auto again = run_full_scan(custom_request({"alpha", "beta"}, {"en"}), db(), second, seams());
  ASSERT_TRUE(again.has_value());
  // The two calls are those of the first scan. The record is never cleared, so an unchanged total
  // shows that the second scan fetched nothing.
  EXPECT_EQ(stores_.calls().size(), 2u);
  auto second_messages = second.messages();
  EXPECT_NE(std::find(second_messages.begin(), second_messages.end(),
                      "4 total searches: 4 cached, 0 to fetch (3 concurrent)..."),
            second_messages.end());
}

TEST_F(Searches, AppStoreStopsAfterThreeFailuresInARow) {
  stores_.fail_all(
      "App Store",
      "App Store search failed after 5 attempts: App Store API returned 429: slow down");
  // Six keywords leave three searches after the limit is reached, enough to show that k4 to k6 are
  // skipped and that the warning is still logged only once.
  ScanRequest request = custom_request({"k1", "k2", "k3", "k4", "k5", "k6"}, {"en"});
  request.store = "App Store";
  auto outcome = run(request);

  EXPECT_EQ(stores_.count("App Store"), 3u);  // no request after the third failure
  EXPECT_EQ(stores_.count("Google Play"), 0u);
  std::size_t warnings = 0;
  for (const auto& e : logs_.events())
    if (e.message == "App Store rate limited — skipping remaining AS searches") {
      ++warnings;
      EXPECT_EQ(e.level, logging::Level::Warn);
    }
  EXPECT_EQ(warnings, 1u);
  // Skipped searches are not errors; nothing was found, so the scan fails.
  ASSERT_FALSE(outcome.has_value());
  auto got = listener_.emits();
  // The count in the message is of failed requests only: 3, not the 6 planned searches.
  EXPECT_EQ(got.back(), (Emitted{"error", "3 search errors (some store lookups failed)", 0.99f}));
  // Each App Store request waited 3 to 5 s before it went out; skipped ones did not wait.
  auto sleeps = sleeper_.sleeps();
  ASSERT_EQ(sleeps.size(), 3u);
  // The fixture's random source is fixed at 0.0, so each wait is exactly the low end of its range.
  for (auto d : sleeps) EXPECT_EQ(d, 3000ms);
}

TEST_F(Searches, AppStoreStreakResetsOnSuccess) {
  // The counters hold the state that tasks share, so passing the same object to each call is what
  // carries the streak from one search to the next.
  SearchCounters counters;
  test::RecordingScanListener listener;
  FakeStores stores;
  stores.fail("App Store", "bad", "boom");
  StoreReaders readers = stores.readers();
  SearchContext context{readers, sleeper_, rng_, listener};
  // The calls run one after another on this thread, so the streak is exact: 1, 2, back to 0 on
  // "good", then 1, 2. It never reaches 3, so all five searches go out.
  for (const std::string k : {"bad", "bad", "good", "bad", "bad"})
    (void)as_search_task(SearchJob{"en", k, k, "App Store"}, counters, context);
  EXPECT_EQ(counters.as_failure_streak.load(), 2u);
  // Only the streak is reset by a success; the error total keeps growing, to 4 here.
  EXPECT_EQ(counters.search_error_count.load(), 4u);
  EXPECT_FALSE(counters.as_rate_limited.load());
  EXPECT_EQ(counters.last_error(), "boom");
  EXPECT_TRUE(logs_.find("AS error 'bad' [en]: boom").has_value());
  EXPECT_EQ(stores.count("App Store"), 5u);
}

TEST_F(Searches, TaskWaitsComeFromTheRandomSource) {
  // The scripted values are the highest each task can draw, so this covers the top of both ranges:
  // 100 + 199 = 299 ms for Google Play and 3000 + 1999 = 4999 ms for the App Store. The requested
  // bounds are checked too, since the waits alone would not show the lower one.
  runtime::SequenceRng rng({199, 1999});
  test::RecordingScanListener listener;
  StoreReaders readers = stores_.readers();
  SearchContext context{readers, sleeper_, rng, listener};
  SearchCounters counters;
  ASSERT_TRUE(
      gp_search_task(SearchJob{"en", "k", "k", "Google Play"}, counters, context).has_value());
  ASSERT_TRUE(
      as_search_task(SearchJob{"en", "k", "k", "App Store"}, counters, context).has_value());
  EXPECT_THAT(sleeper_.sleeps(), ElementsAre(runtime::Duration(299ms), runtime::Duration(4999ms)));
  EXPECT_THAT(rng.int_requests(), ElementsAre(std::pair<std::int64_t, std::int64_t>{0, 199},
                                              std::pair<std::int64_t, std::int64_t>{0, 1999}));
}

TEST_F(Searches, NewKeywordTasksReportEveryTwentiethAndTheLast) {
  test::RecordingScanListener listener;
  stores_.fail("Google Play", "bad", "boom");
  StoreReaders readers = stores_.readers();
  SearchContext context{readers, sleeper_, rng_, listener};
  SearchCounters counters;
  // The total is normally known before the tasks start; here it is set by hand, because the tasks
  // use it for the message, the progress and spotting the last search.
  counters.new_kw_total = 45;
  for (int i = 0; i < 44; ++i) {
    const std::string k = i == 5 ? "bad" : "k" + std::to_string(i);
    // The failing search returns no value but still counts as done. Otherwise the count would end
    // at 44 instead of 45 and the last search would never be recognised.
    auto found =
        gp_new_keyword_search_task(SearchJob{"en", k, k, "Google Play"}, counters, context);
    EXPECT_EQ(found.has_value(), k != "bad");
  }
  // Failures are silent in step 5: not counted, not logged.
  EXPECT_EQ(counters.search_error_count.load(), 0u);
  EXPECT_FALSE(logs_.contains("GP error"));
  // The 45th is an App Store search skipped by the stop rule: counted, no message.
  counters.as_failure_streak = 3;
  EXPECT_FALSE(
      as_new_keyword_search_task(SearchJob{"en", "z", "z", "App Store"}, counters, context));
  EXPECT_EQ(counters.new_kw_searches_done.load(), 45u);
  EXPECT_TRUE(
      logs_.find("App Store rate limited — skipping remaining new-kw AS searches").has_value());

  auto got = listener.emits();
  // Reports come at 20 and 40 only. The skipped 45th search completes the total, yet sends
  // nothing.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].step, "scraping");
  EXPECT_EQ(got[0].message, "[20/45] new-kw searches done...");
  // This stage covers progress from 0.74 to 0.80, in proportion to the searches done: 20 of 45
  // gives about 0.767.
  EXPECT_FLOAT_EQ(got[0].progress, 0.74f + 0.06f * (20.0f / 45.0f));
  EXPECT_EQ(got[1].message, "[40/45] new-kw searches done...");

  test::RecordingScanListener last;
  SearchContext last_context{readers, sleeper_, rng_, last};
  SearchCounters two;
  // With a total of 2 the first task is neither a twentieth nor the last, so only the second
  // reports. The two stores share one done count, whichever task finishes last.
  two.new_kw_total = 2;
  (void)as_new_keyword_search_task(SearchJob{"en", "a", "a", "App Store"}, two, last_context);
  (void)gp_new_keyword_search_task(SearchJob{"en", "b", "b", "Google Play"}, two, last_context);
  auto last_emits = last.emits();
  ASSERT_EQ(last_emits.size(), 1u);
  EXPECT_EQ(last_emits[0].message, "[2/2] new-kw searches done...");
  EXPECT_FLOAT_EQ(last_emits[0].progress, 0.74f + 0.06f);
}

TEST_F(Searches, AtMostThreeGooglePlayAndOneAppStoreSearchInFlight) {
  std::vector<std::string> keywords;
  for (int i = 0; i < 7; ++i) keywords.push_back("kw" + std::to_string(i));
  // Searches are held until three are in flight, so a parallel engine is seen as such even though
  // the fake answers at once. With 7 searches in groups of three, the seventh would be left
  // waiting alone; the expected total of 7 lets it through.
  stores_.gate("Google Play", 3, 7);
  auto outcome = run(custom_request(keywords, {"en"}));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->results.size(), 14u);
  EXPECT_EQ(stores_.max_in_flight("Google Play"), 3u);
  EXPECT_EQ(stores_.max_in_flight("App Store"), 1u);
  // Every search waited first: 7 x 100 ms and 7 x 3000 ms (fixed chance at its low end).
  std::size_t gp_waits = 0, as_waits = 0;
  // Waits are told apart by length alone, so another wait of exactly 100 ms or 3000 ms anywhere in
  // the scan would change these counts.
  for (auto d : sleeper_.sleeps()) {
    if (d == 100ms) ++gp_waits;
    if (d == 3000ms) ++as_waits;
  }
  EXPECT_EQ(gp_waits, 7u);
  EXPECT_EQ(as_waits, 7u);
}

TEST_F(Searches, CustomKeywordEdgeCases) {
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("w" + std::to_string(i));
  ScanRequest request = custom_request(sixty, {"en"});
  request.store = "Google Play";
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value());
  auto messages = listener_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Using 60 custom keywords"),
            messages.end());
  ASSERT_EQ(listener_.seed_keywords().size(), 1u);
  // The message gives the number of keywords supplied, but the list is cut to 50 before seeds are
  // reported and searched.
  EXPECT_EQ(listener_.seed_keywords()[0].size(), 50u);
  EXPECT_EQ(stores_.count("Google Play"), 50u);
  EXPECT_EQ(stores_.count("App Store"), 0u);

  // Keywords that differ only in case are both searched but count once as seeds.
  test::RecordingScanListener cased;
  ScanRequest two = custom_request({"Habit", "habit"}, {"en"});
  two.store = "Google Play";
  auto result = run_full_scan(two, db(), cased, seams());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->results.size(), 2u);
  EXPECT_EQ(
      cased.messages().back(),
      "Scan complete! 2 results from 1 keywords (1 seed + 0 from competitors) x 1 languages.");
}

TEST_F(Searches, OtherStoreNamesGoToTheAppStoreAndAreStoredAsGiven) {
  ScanRequest request = custom_request({"kw"}, {"en"});
  // Only the routing falls back to the App Store: the fake records the call under that name and
  // the message says "AS", while results and competitors keep the requested name.
  request.store = "Play Store";
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_EQ(outcome->results.size(), 1u);
  EXPECT_EQ(outcome->results[0].store, "Play Store");
  EXPECT_EQ(stores_.count("App Store"), 1u);
  auto messages = listener_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "[1/1] AS 'kw' [en]: score " +
                          std::to_string(outcome->results[0].opportunity_score)),
            messages.end());
  auto competitors = db().get_competitor_apps(static_cast<std::uint64_t>(outcome->scan_id));
  ASSERT_TRUE(competitors.has_value());
  ASSERT_FALSE(competitors->empty());
  EXPECT_EQ(competitors->front().store, "Play Store");
}

TEST_F(Searches, CompetitorsComeFromTheirFirstSightingWithAnAppId) {
  // Two keywords find the same app; one app has no id; titles outrun the metadata.
  stores_.answer("Google Play", "one",
                 {{"Shared App", "shared"}, {"No Id", std::nullopt}, {"Solo", "solo"}});
  stores_.answer("Google Play", "two", {{"Shared App Renamed", "shared"}});
  ScanRequest request = custom_request({"one", "two"}, {"en", "de"});
  request.store = "Google Play";
  request.project_id = std::nullopt;
  // Cache "one" in German with more titles than metadata entries.
  ASSERT_TRUE(db().set_cached_scrape(
                      "one", "de", "Google Play",
                      R"({"metadata":[{"app_id":"cached.first"}],"titles":["First","Second"]})")
                  .has_value());
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value());
  auto competitors = db().get_competitor_apps(static_cast<std::uint64_t>(outcome->scan_id));
  ASSERT_TRUE(competitors.has_value());
  std::map<std::string, db::CompetitorApp> by_id;
  for (const auto& c : *competitors) by_id[c.app_id] = c;
  // "No Id" and "Second" are left out because neither has an app id. "solo" comes from the English
  // search alone, since the German "one" is answered from the cache.
  ASSERT_EQ(by_id.size(), 3u);  // shared, solo, cached.first
  EXPECT_EQ(by_id.count("shared"), 1u);
  // Titles and metadata are paired by position, so the single entry takes the first title.
  EXPECT_EQ(by_id["cached.first"].name, "First");
  EXPECT_EQ(by_id["cached.first"].language, "de");
  EXPECT_EQ(by_id["solo"].description, "");
  // The cached German result still lists both titles.
  EXPECT_EQ(outcome->results[0].top_app_titles, (std::vector<std::string>{"First", "Second"}));
}

TEST(ResultFields, OpportunityBecomesAPercentAndALabel) {
  struct Case {
    double opportunity;
    std::uint8_t percent;
    std::string label;
  };
  // The percent is rounded to the nearest whole number, halves upwards (0.125 gives 13), but the
  // label is chosen from the unrounded value, with 0.7 and 0.4 included in the higher band. So
  // 0.3999 shows 40 yet is LOW, and 0.6999 shows 70 yet is MEDIUM.
  const Case cases[] = {
      {0.7, 70, "HIGH opportunity"},      {0.4, 40, "MEDIUM opportunity"},
      {0.3999, 40, "LOW opportunity"},    {1.0, 100, "HIGH opportunity"},
      {0.125, 13, "LOW opportunity"},     {0.0, 0, "LOW opportunity"},
      {0.6999, 70, "MEDIUM opportunity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opportunity_percent(c.opportunity), c.percent) << c.opportunity;
    EXPECT_EQ(opportunity_label(c.opportunity), c.label) << c.opportunity;
  }
}

TEST(ResultFields, BuiltFromTheJobAndTheFirstApp) {
  SearchJob job{"de", "habit tracker", "gewohnheit", "Google Play"};
  AppMetadata first{4.5, 10, "1,000+", "Dev", "Tools", "a.b", "https://u/1"};
  AppMetadata second;
  second.app_id = "c.d";
  auto r = make_keyword_result(job, {"Gewohnheit Pro", "Other"}, {first, second});
  EXPECT_EQ(r.language, "de");
  EXPECT_EQ(r.english_keyword, "habit tracker");
  EXPECT_EQ(r.translated_keyword, "gewohnheit");
  EXPECT_EQ(r.store, "Google Play");
  EXPECT_EQ(r.top_app_titles, (std::vector<std::string>{"Gewohnheit Pro", "Other"}));
  EXPECT_EQ(r.top_app_urls, (std::vector<std::optional<std::string>>{"https://u/1", std::nullopt}));
  EXPECT_EQ(r.avg_rating, 4.5);
  EXPECT_EQ(r.rating_count, 10u);
  EXPECT_EQ(r.download_count, "1,000+");
  EXPECT_EQ(r.developer, "Dev");
  EXPECT_EQ(r.category, "Tools");
  EXPECT_FALSE(r.volume_score.has_value());
  EXPECT_FALSE(r.difficulty_score.has_value());
  auto none = make_keyword_result(job, {}, {});
  // A search that finds no apps gets the best possible score, not a missing one.
  EXPECT_EQ(none.opportunity_score, 100);
  EXPECT_EQ(none.score_label, "HIGH opportunity");
  EXPECT_EQ(none.top_app_urls, (std::vector<std::optional<std::string>>{}));
  EXPECT_FALSE(none.avg_rating.has_value());
}

TEST_F(Searches, BrainstormedSeedsAreCutAndMergedAcrossLanguages) {
  test::FakeAiServer ai;
  ai.push_content(R"(["alpha", "beta", "gamma", "delta", "epsilon"])");
  ai.push_content(R"(["Alpha", "zeta"])");
  ScanRequest request = custom_request({}, {"en", "fr"});
  // An empty keyword list is still a set value, so it is removed entirely to make the scan ask the
  // AI server for seeds.
  request.custom_keywords.reset();
  request.ai_config = ai::AIConfig{ai.base_url(), std::nullopt, "m"};
  // The limit applies per language: English is cut from 5 to 3 and French keeps its 2, giving 5
  // searches. "Alpha" and "alpha" then count as one seed, leaving 4.
  request.max_keywords = 3;
  request.store = "Google Play";
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value());
  auto messages = listener_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "[en] 3 keywords: alpha, beta, gamma"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "[fr] 2 keywords: Alpha, zeta"),
            messages.end());
  // Reported with duplicates, searched per language, counted once as seeds.
  EXPECT_THAT(listener_.seed_keywords(),
              ElementsAre(ElementsAre("alpha", "beta", "gamma", "Alpha", "zeta")));
  EXPECT_EQ(stores_.count("Google Play"), 5u);
  EXPECT_EQ(
      messages.back(),
      "Scan complete! 5 results from 4 keywords (4 seed + 0 from competitors) x 2 languages.");

  // max_keywords 0 keeps no brainstormed keyword.
  test::RecordingScanListener none;
  ai.push_content(R"(["alpha"])");
  request.languages = {"en"};
  request.max_keywords = 0;
  auto empty = run_full_scan(request, db(), none, seams());
  ASSERT_TRUE(empty.has_value());
  auto none_messages = none.messages();
  EXPECT_NE(std::find(none_messages.begin(), none_messages.end(), "[en] 0 keywords: "),
            none_messages.end());
  // Having no seeds is a success with scan id 0, unlike a scan whose searches all fail, which
  // returns an error.
  EXPECT_EQ(empty->scan_id, 0);
}

}  // namespace
}  // namespace kavrel::scan_engine::testing
