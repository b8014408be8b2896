// Rank entries, the changes a scan brought, keyword trends and top movers.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "support.h"

namespace kavrel::db::analytics_testing {
namespace {

class RankHistory : public DbFixture {};

TEST_F(RankHistory, ChangesCompareWithTheNearestOlderScanById) {
  // The keyword is recorded in the first, third and fifth scan; the others record something
  // else. Timestamps run backwards, so "older" can only mean "smaller id".
  std::vector<std::uint64_t> scans;
  // The ids grow while the dates fall from 2024-01-09 to 2024-01-05. A comparison by date would
  // take the wrong neighbour and give other deltas than those expected below.
  for (int i = 0; i < 5; ++i)
    scans.push_back(make_scan(std::nullopt, fmt::format("2024-01-0{} 00:00:00", 9 - i)));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 40, scans[0]));
  ASSERT_TRUE(db().save_rank_entry("other", "en", kGp, 10, scans[1]));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 55, scans[2]));
  ASSERT_TRUE(db().save_rank_entry("other", "en", kGp, 99, scans[3]));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 31, scans[4]));

  auto first = db().get_rank_changes_for_scan_detailed(scans[0]);
  ASSERT_TRUE(first) << first.error().message;
  // With no older entry to compare with, the change has delta 0 and is marked new. Readers must
  // look at the flag to tell this from an unchanged rank.
  EXPECT_THAT(*first, ElementsAre(RankChange{"habit", "en", kGp, 40, 0, true}));

  auto middle = db().get_rank_changes_for_scan_detailed(scans[2]);
  ASSERT_TRUE(middle) << middle.error().message;
  // The scan just before this one recorded only "other", so it is passed over and the delta is 55
  // - 40 = 15.
  EXPECT_THAT(*middle, ElementsAre(RankChange{"habit", "en", kGp, 55, 15, false}));

  auto last = db().get_rank_changes_for_scan_detailed(scans[4]);
  ASSERT_TRUE(last) << last.error().message;
  // The nearest older entry is the 55 of the third scan, giving 31 - 55 = -24. Comparing with the
  // first scan's 40 would give -9.
  EXPECT_THAT(*last, ElementsAre(RankChange{"habit", "en", kGp, 31, -24, false}));

  // A scan without entries, and an unknown scan, have no changes.
  auto none = db().get_rank_changes_for_scan_detailed(999);
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

TEST_F(RankHistory, KeywordIsNewUntilTheSameStoreAndLanguageRecordedIt) {
  const auto a = make_scan();
  const auto b = make_scan();
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 50, a));
  // Scan a holds the pairs en with Google Play and de with App Store. The new entries of scan b
  // reuse these languages and stores in the other combinations, so a lookup that checked just one
  // of the two would find a false predecessor.
  ASSERT_TRUE(db().save_rank_entry("habit", "de", kAs, 50, a));
  // Same keyword in another store, another language, another letter case: all new.
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kAs, 60, b));
  ASSERT_TRUE(db().save_rank_entry("habit", "de", kGp, 61, b));
  ASSERT_TRUE(db().save_rank_entry("Habit", "en", kGp, 62, b));
  // This is the one entry whose keyword, language and store all match an entry of scan a, so it is
  // compared: 45 - 50 = -5.
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 45, b));

  auto changes = db().get_rank_changes_for_scan_detailed(b);
  ASSERT_TRUE(changes) << changes.error().message;
  // In insertion order.
  EXPECT_THAT(*changes, ElementsAre(RankChange{"habit", "en", kAs, 60, 0, true},
                                    RankChange{"habit", "de", kGp, 61, 0, true},
                                    RankChange{"Habit", "en", kGp, 62, 0, true},
                                    RankChange{"habit", "en", kGp, 45, -5, false}));
}

TEST_F(RankHistory, HistoryIsOldestFirstForExactlyThatKeywordLanguageAndStore) {
  const auto a = make_scan();
  const auto b = make_scan();
  const auto c = make_scan();
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 70, a));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 20, b));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 45, c));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kAs, 99, c));
  // save_rank_entry takes no time, so the times are set afterwards. The positions are distinct and
  // can identify the rows. The dates are chosen so that their order (b, c, a) differs from the
  // order of ids and of insertion.
  exec(raw(), "UPDATE rank_history SET scanned_at = '2024-03-01 10:00:00' WHERE position = 70");
  exec(raw(), "UPDATE rank_history SET scanned_at = '2024-01-01 10:00:00' WHERE position = 20");
  exec(raw(), "UPDATE rank_history SET scanned_at = '2024-02-01 10:00:00' WHERE position = 45");

  auto history = db().get_rank_history("habit", "en", kGp);
  ASSERT_TRUE(history) << history.error().message;
  EXPECT_THAT(*history, ElementsAre(RankHistoryPoint{20, "2024-01-01 10:00:00", b},
                                    RankHistoryPoint{45, "2024-02-01 10:00:00", c},
                                    RankHistoryPoint{70, "2024-03-01 10:00:00", a}));

  // A language without entries and a store name in other letter case both give an empty list. The
  // match on the store is therefore case-sensitive.
  for (auto [language, store] : {std::pair{"de", kGp}, std::pair{"en", "google play"}}) {
    auto other = db().get_rank_history("habit", language, store);
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_THAT(*other, IsEmpty()) << language << " " << store;
  }
}

TEST_F(RankHistory, EntriesKeepTheirDefaultTimeAndGoWithTheirScan) {
  const auto scan = make_scan();
  // This is the largest 32-bit unsigned position. It must survive storage without turning negative
  // or being cut.
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 4'294'967'295u, scan));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 12, scan));  // every call adds a row
  // Nineteen characters is the length of "YYYY-MM-DD HH:MM:SS", so the count shows that both rows
  // received a full time although the caller gave none.
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM rank_history WHERE length(scanned_at) = 19"), "2");
  auto history = db().get_rank_history("habit", "en", kGp);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  // Both rows may carry the same second, so their order is left open and the sum is compared
  // instead. The right side is an unsigned int sum that wraps around to 11, and the left side has
  // to wrap in the same way to be equal.
  EXPECT_EQ((*history)[0].position + (*history)[1].position, 4'294'967'295u + 12u);

  // Removing the scan must take its rank entries along, or later comparisons could pick a scan
  // that no longer exists.
  ASSERT_TRUE(db().delete_scan(scan));
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM rank_history"), "0");
}

TEST_F(RankHistory, ValuesOutsideTheirFieldFailTheWholeCall) {
  const auto a = make_scan();
  const auto b = make_scan();
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 10, a));
  ASSERT_TRUE(db().save_rank_entry("habit", "en", kGp, 20, b));
  // Positions are unsigned in the API, so the negative value is written with SQL. It goes into the
  // older scan, where the history reads it as a position and the changes of scan b read it as a
  // previous position.
  exec(raw(), "UPDATE rank_history SET position = -1 WHERE scan_id = " + std::to_string(a));

  auto history = db().get_rank_history("habit", "en", kGp);
  ASSERT_FALSE(history);
  // One unreadable row fails the whole history, and the good row of scan b is not returned on its
  // own. Position is the first column, so the index is 0.
  EXPECT_EQ(history.error().message, "Integer -1 out of range at index 0");
  // The older scan's bad value is the previous position of the newer one.
  auto changes = db().get_rank_changes_for_scan_detailed(b);
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().message, "Integer -1 out of range at index 4");

  exec(raw(), "UPDATE rank_history SET scanned_at = NULL WHERE scan_id = " + std::to_string(b));
  // The position of scan a is made valid again, which leaves the missing time of scan b as the one
  // value that can fail the next call.
  exec(raw(), "UPDATE rank_history SET position = 1 WHERE scan_id = " + std::to_string(a));
  history = db().get_rank_history("habit", "en", kGp);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().message, "Invalid column type Null at index: 1, name: scanned_at");
}

TEST_F(RankHistory, RankIdsBeyondTheSignedRangeCannotBeBound) {
  // The scan id is 2^63, one more than SQLite's signed 64-bit integers can hold. The failure is
  // reported as a conversion error while binding, not as a missing scan.
  auto st = db().save_rank_entry("habit", "en", kGp, 1, 9'223'372'036'854'775'808ull);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, ErrorKind::ToSqlConversion);
}

class KeywordTrend : public DbFixture {};

TEST_F(KeywordTrend, PointsComeOldestScanFirstWithOnePointPerStore) {
  // The later scan is created first and gets the smaller id, so the expected order can only come
  // from the timestamps.
  const auto late = make_scan(std::nullopt, "2024-05-01 00:00:00");
  const auto early = make_scan(std::nullopt, "2024-01-01 00:00:00");
  add_result(late, "habit", "en", kGp, 80);
  add_result(early, "habit", "en", kGp, 30);
  add_result(early, "habit", "en", kAs, 35);
  add_result(early, "habit", "de", kGp, 99);   // other language
  add_result(early, "habits", "en", kGp, 99);  // other keyword

  // Each point names its store, so the two results of the early scan are told apart rather
  // than read as a change from 30 to 35.
  auto trend = db().get_keyword_trend("habit", "en");
  ASSERT_TRUE(trend) << trend.error().message;
  // Inside the early scan the App Store point precedes the Google Play one although it was
  // inserted after it. This fixes the order of points that share a scan.
  EXPECT_THAT(*trend, ElementsAre(KeywordTrendPoint{35, "2024-01-01 00:00:00", early, kAs},
                                  KeywordTrendPoint{30, "2024-01-01 00:00:00", early, kGp},
                                  KeywordTrendPoint{80, "2024-05-01 00:00:00", late, kGp}));

  auto never = db().get_keyword_trend("never scored", "en");
  ASSERT_TRUE(never);
  EXPECT_THAT(*never, IsEmpty());
}

TEST_F(KeywordTrend, ScansOfOneSecondComeInTheirIdOrder) {
  const auto first = make_scan(std::nullopt, "2024-01-01 00:00:00");
  const auto second = make_scan(std::nullopt, "2024-01-01 00:00:00");
  // The results go in against the order of the scans. With equal timestamps the scan id decides,
  // so 40 comes before 60 although it was saved later.
  add_result(second, "habit", "en", kGp, 60);
  add_result(first, "habit", "en", kGp, 40);
  auto trend = db().get_keyword_trend("habit", "en");
  ASSERT_TRUE(trend) << trend.error().message;
  EXPECT_THAT(*trend, ElementsAre(KeywordTrendPoint{40, "2024-01-01 00:00:00", first, kGp},
                                  KeywordTrendPoint{60, "2024-01-01 00:00:00", second, kGp}));
}

TEST_F(KeywordTrend, ScoreAbove255FailsTheCall) {
  const auto scan = make_scan();
  add_result(scan, "habit", "en", kGp, 10);
  // Scores are read into eight bits, so 255 is the largest valid value and 256 the first that must
  // fail. It is reported as an error and not wrapped to 0.
  exec(raw(), "UPDATE keyword_results SET opportunity_score = 256");
  auto trend = db().get_keyword_trend("habit", "en");
  ASSERT_FALSE(trend);
  EXPECT_EQ(trend.error().message, "Integer 256 out of range at index 0");
}

class TopMovers : public DbFixture {};

TEST_F(TopMovers, LargestAbsoluteChangeFirstAndUnchangedKeywordsLast) {
  const auto s1 = make_scan(std::nullopt, "2024-01-01 00:00:00");
  const auto s2 = make_scan(std::nullopt, "2024-02-01 00:00:00");
  const auto s3 = make_scan(std::nullopt, "2024-03-01 00:00:00");
  // "rise": 10 -> 20 -> 50 (the two newest count: +30).
  add_result(s1, "rise", "en", kGp, 10);
  add_result(s2, "rise", "en", kGp, 20);
  add_result(s3, "rise", "en", kGp, 50);
  // "fall": 90 -> 40 (-50).
  add_result(s1, "fall", "en", kGp, 90);
  add_result(s3, "fall", "en", kGp, 40);
  // "flat": 60 -> 60.
  add_result(s2, "flat", "en", kGp, 60);
  add_result(s3, "flat", "en", kGp, 60);
  // "once": a single result gives no row; the same text in another language is its own key.
  add_result(s3, "once", "en", kGp, 70);
  add_result(s1, "rise", "de", kGp, 5);
  add_result(s2, "rise", "de", kGp, 6);

  auto movers = db().get_top_movers(10, std::nullopt);
  ASSERT_TRUE(movers) << movers.error().message;
  // The order follows the size of the change without its sign (50, 30, 1, 0), while the delta
  // keeps the sign. Each row names the scan of its own newest result, which is s2 for the German
  // "rise" because it has none in s3.
  EXPECT_THAT(*movers, ElementsAre(TopMover{"fall", "en", 40, 90, -50, kGp, s3},
                                   TopMover{"rise", "en", 50, 20, 30, kGp, s3},
                                   TopMover{"rise", "de", 6, 5, 1, kGp, s2},
                                   TopMover{"flat", "en", 60, 60, 0, kGp, s3}));

  // The limit is applied after sorting, so the two largest changes remain and not just any two.
  auto two = db().get_top_movers(2, std::nullopt);
  ASSERT_TRUE(two);
  EXPECT_THAT(*two, ElementsAre(TopMover{"fall", "en", 40, 90, -50, kGp, s3},
                                TopMover{"rise", "en", 50, 20, 30, kGp, s3}));

  // A limit of 0 is a valid request that gives an empty list.
  auto none = db().get_top_movers(0, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

// A mover is a keyword's newest result against its result in an earlier scan of the same
// store and language; the two stores of one scan are never a change. Both ways of answering
// (all scans, and one project) are held to the same hand-worked movers.
TEST_F(TopMovers, PairTheNewestResultWithAnEarlierScanOfTheSameStore) {
  struct Result {
    int scan;  // index into the case's scans, oldest first
    const char* store;
    int score;
  };
  // One set of results and the movers worked out for it by hand. The scans are named by index
  // because their ids are not known until they are created.
  struct Case {
    const char* name;
    int scans;
    std::vector<Result> results;
    std::vector<TopMover> movers;  // latest_scan_id holds a scan index here
  };
  // As an example, the two-store case gives 24 - 78 = -54 for App Store and 60 - 58 = 2 for Google
  // Play. Pairing across stores would instead produce changes such as 60 - 78, which must not
  // appear.
  const std::vector<Case> cases = {
      {"one scan, both stores: no mover", 1, {{0, kGp, 58}, {0, kAs, 78}}, {}},
      {"two scans, same store",
       2,
       {{0, kGp, 58}, {1, kGp, 38}},
       {{"panda", "en", 38, 58, -20, kGp, 1}}},
      {"two scans, both stores: one mover per store",
       2,
       {{0, kGp, 58}, {0, kAs, 78}, {1, kGp, 60}, {1, kAs, 24}},
       {{"panda", "en", 24, 78, -54, kAs, 1}, {"panda", "en", 60, 58, 2, kGp, 1}}},
      {"moved to the other store only: no change across stores",
       2,
       {{0, kGp, 58}, {1, kAs, 24}},
       {}},
      {"three scans: the newest against the one before",
       3,
       {{0, kGp, 10}, {1, kGp, 40}, {2, kGp, 45}, {0, kAs, 90}, {2, kAs, 70}},
       {{"panda", "en", 70, 90, -20, kAs, 2}, {"panda", "en", 45, 40, 5, kGp, 2}}},
      {"the newest scan lacks the store: that store's two newest results",
       3,
       {{0, kGp, 10}, {1, kGp, 40}, {2, kAs, 70}},
       {{"panda", "en", 40, 10, 30, kGp, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The query over all scans would also see the results of earlier cases, so they are removed
    // first. Results refer to scans and are deleted before them.
    exec(raw(), "DELETE FROM keyword_results; DELETE FROM scans;");
    const auto project = make_project(c.name);
    // Translates a scan index of the case into the id the database gave. The month grows with the
    // index, so a higher index is also a later scan.
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < c.scans; ++i)
      ids.push_back(make_scan(project, fmt::format("2024-0{}-01 00:00:00", i + 1)));
    for (const auto& r : c.results)
      add_result(ids[static_cast<std::size_t>(r.scan)], "panda", "en", r.store,
                 static_cast<std::uint8_t>(r.score));
    std::vector<TopMover> expected = c.movers;
    // The expected rows are copied from the table and their scan index is replaced by the real id.
    // This has to happen before the comparison, where latest_scan_id is compared as an id.
    for (auto& m : expected) m.latest_scan_id = ids[m.latest_scan_id];

    // The project owns all the scans present in this case, so narrowing to it must not change the
    // answer. An empty scope selects all scans.
    for (const auto scope : {std::optional<std::uint64_t>{}, std::optional(project)}) {
      auto movers = db().get_top_movers(10, scope);
      ASSERT_TRUE(movers) << movers.error().message;
      EXPECT_EQ(*movers, expected) << (scope ? "one project" : "all scans");
    }
  }
}

TEST_F(TopMovers, ScansOfOneSecondRankByTheirId) {
  const auto first = make_scan(std::nullopt, "2024-01-01 00:00:00");
  const auto second = make_scan(std::nullopt, "2024-01-01 00:00:00");
  // The result of the second scan is saved first. Ranking by insertion would give 10 - 70 = -60,
  // while ranking by scan id gives 70 - 10 = 60.
  add_result(second, "habit", "en", kGp, 70);
  add_result(first, "habit", "en", kGp, 10);
  auto movers = db().get_top_movers(10, std::nullopt);
  ASSERT_TRUE(movers) << movers.error().message;
  EXPECT_THAT(*movers, ElementsAre(TopMover{"habit", "en", 70, 10, 60, kGp, second}));
}

TEST_F(TopMovers, ProjectNarrowsTheResultsBeforeRanking) {
  const auto mine = make_project("Mine");
  const auto other = make_project("Other");
  const auto m1 = make_scan(mine, "2024-01-01 00:00:00");
  const auto m2 = make_scan(mine, "2024-02-01 00:00:00");
  const auto o3 = make_scan(other, "2024-03-01 00:00:00");
  add_result(m1, "habit", "en", kGp, 20);
  add_result(m2, "habit", "en", kGp, 35);
  add_result(o3, "habit", "en", kGp, 90);  // newest overall, but another project's
  add_result(o3, "focus", "en", kGp, 50);
  add_result(m2, "focus", "en", kGp, 10);

  auto in_mine = db().get_top_movers(10, mine);
  ASSERT_TRUE(in_mine) << in_mine.error().message;
  // Within the project "habit" moves from 20 to 35. "focus" has a single result there, so it gives
  // no row even though another project also scored it. Ranking before filtering would have let the
  // other project's 90 take the place of the newest result.
  EXPECT_THAT(*in_mine, ElementsAre(TopMover{"habit", "en", 35, 20, 15, kGp, m2}));

  auto everywhere = db().get_top_movers(10, std::nullopt);
  ASSERT_TRUE(everywhere);
  // Without a project the scans of both are ranked together: "habit" is 90 - 35 = 55 and "focus"
  // is 50 - 10 = 40. The older "focus" result was saved last, so the scan times decide here too.
  EXPECT_THAT(*everywhere, ElementsAre(TopMover{"habit", "en", 90, 35, 55, kGp, o3},
                                       TopMover{"focus", "en", 50, 10, 40, kGp, o3}));

  auto empty_project = db().get_top_movers(10, make_project("Empty"));
  ASSERT_TRUE(empty_project);
  EXPECT_THAT(*empty_project, IsEmpty());
}

TEST_F(TopMovers, ScoreOutsideItsRangeFailsTheCall) {
  const auto s1 = make_scan(std::nullopt, "2024-01-01 00:00:00");
  const auto s2 = make_scan(std::nullopt, "2024-02-01 00:00:00");
  add_result(s1, "habit", "en", kGp, 10);
  add_result(s2, "habit", "en", kGp, 20);
  // The bad score belongs to the newest scan, so it is read as the latest score, the third column,
  // and the message gives index 2. The call fails instead of leaving the keyword out.
  exec(raw(),
       "UPDATE keyword_results SET opportunity_score = 300 WHERE scan_id = " + std::to_string(s2));
  auto movers = db().get_top_movers(10, std::nullopt);
  ASSERT_FALSE(movers);
  EXPECT_EQ(movers.error().message, "Integer 300 out of range at index 2");
}

// These records keep a fixed field order in their JSON, so the texts are compared exactly. No
// fixture is needed because nothing is read from a database.
TEST(RankJson, RecordsAreWrittenInFieldOrder) {
  EXPECT_EQ(json::to_compact(json::to_json(std::vector<RankHistoryPoint>{
                {40, "2024-01-01 10:00:00", 3}, {41, "2024-01-02 10:00:00", 4}})),
            R"([{"position":40,"scanned_at":"2024-01-01 10:00:00","scan_id":3},)"
            R"({"position":41,"scanned_at":"2024-01-02 10:00:00","scan_id":4}])");
  EXPECT_EQ(json::to_compact(to_json(RankChange{"habit", "en", "Google Play", 31, -24, false})),
            R"({"keyword":"habit","language":"en","store":"Google Play","position":31,)"
            R"("delta":-24,"is_new":false})");
  // A new keyword is written with delta 0 and is_new true, so the flag has to reach the JSON for
  // its reader to tell it from a rank that did not move.
  EXPECT_EQ(json::to_compact(to_json(RankChange{"habit", "en", "App Store", 5, 0, true})),
            R"({"keyword":"habit","language":"en","store":"App Store","position":5,)"
            R"("delta":0,"is_new":true})");
  EXPECT_EQ(json::to_compact(to_json(KeywordTrendPoint{80, "2024-05-01 00:00:00", 9, "App Store"})),
            R"({"score":80,"timestamp":"2024-05-01 00:00:00","scan_id":9,"store":"App Store"})");
  EXPECT_EQ(json::to_compact(to_json(TopMover{"fall", "en", 40, 90, -50, "Google Play", 7})),
            R"({"keyword":"fall","language":"en","latest_score":40,"prev_score":90,"delta":-50,)"
            R"("store":"Google Play","latest_scan_id":7})");
}

}  // namespace
}  // namespace kavrel::db::analytics_testing
