// A project's best keywords, their best scores, and the newest result of each clean keyword.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "support.h"

namespace kavrel::db::analytics_testing {
namespace {

class ProjectKeywords : public DbFixture {};

TEST_F(ProjectKeywords, ProjectWithoutResultsGivesEmptyLists) {
  // "Other" holds a result that matches the store and language asked for, and "Empty" holds one
  // for a different store. An empty answer therefore needs both the project filter and the store
  // filter to work.
  const auto empty = make_project("Empty");
  const auto other = make_project("Other");
  add_result(make_scan(other), "habit", "en", kGp, 80);
  const auto scan = make_scan(empty);
  add_result(scan, "habit", "en", kAs, 80);  // another store only

  // The second id belongs to no project. It must answer like a project without results, with a
  // successful empty list rather than an error.
  for (auto project : {empty, other + 100}) {
    auto keywords = db().get_project_keywords(project, kGp, "en", 20);
    ASSERT_TRUE(keywords) << keywords.error().message;
    EXPECT_THAT(*keywords, IsEmpty());
    auto scored = db().get_project_keywords_with_scores(project, kGp, "en", 20);
    ASSERT_TRUE(scored) << scored.error().message;
    EXPECT_THAT(*scored, IsEmpty());
    auto gaps = db().get_keyword_gaps(project, kGp, "en");
    ASSERT_TRUE(gaps) << gaps.error().message;
    EXPECT_THAT(*gaps, IsEmpty());
  }
}

TEST_F(ProjectKeywords, DistinctKeywordsBestFirstWithOrWithoutALanguage) {
  const auto project = make_project();
  const auto a = make_scan(project);
  const auto b = make_scan(project);
  add_result(a, "habit", "en", kGp, 90);
  add_result(b, "habit", "en", kGp, 85);
  add_result(a, "habit", "de", kGp, 10);  // same text in another language
  add_result(a, "gewohnheit", "de", kGp, 70);
  add_result(a, "focus", "en", kGp, 40);
  add_result(a, "calm", "en", kAs, 99);  // another store
  add_result(make_scan(make_project("Other")), "sleep", "en", kGp, 95);

  // The 90 and 85 of "habit" merge into one entry ahead of "focus" with 40. The German row, the
  // App Store row and the other project's "sleep" with 95 are filtered out.
  auto english = db().get_project_keywords(project, kGp, "en", 20);
  ASSERT_TRUE(english) << english.error().message;
  EXPECT_THAT(*english, ElementsAre("habit", "focus"));

  // "habit" is listed once although two languages scored it; which of its rows places it is
  // SQLite's choice.
  auto mixed = db().get_project_keywords(project, kGp, std::nullopt, 20);
  ASSERT_TRUE(mixed) << mixed.error().message;
  EXPECT_THAT(*mixed, UnorderedElementsAre("habit", "gewohnheit", "focus"));
  // The limit counts distinct keywords, not rows. The two highest rows are both "habit" (90 and
  // 85), so a limit applied before merging would leave a single keyword here.
  EXPECT_EQ(db().get_project_keywords(project, kGp, std::nullopt, 2).value().size(), 2u);

  auto one = db().get_project_keywords(project, kGp, "en", 1);
  ASSERT_TRUE(one);
  EXPECT_THAT(*one, ElementsAre("habit"));
  // A limit of 0 means no rows, not "no limit". Both forms of the language argument are tried, as
  // each must respect it.
  for (auto language : {std::optional<std::string_view>{"en"}, std::optional<std::string_view>{}}) {
    auto none = db().get_project_keywords(project, kGp, language, 0);
    ASSERT_TRUE(none);
    EXPECT_THAT(*none, IsEmpty());
  }
}

TEST_F(ProjectKeywords, ScoredKeywordsCarryTheirBestScore) {
  const auto project = make_project();
  const auto a = make_scan(project);
  const auto b = make_scan(project);
  add_result(a, "habit", "en", kGp, 40);
  add_result(b, "habit", "en", kGp, 75);
  add_result(a, "focus", "en", kGp, 60);
  add_result(a, "calm", "en", kGp, 5);
  add_result(a, "habit", "de", kGp, 100);

  // "habit" takes the larger of 40 and 75 and so passes "focus" with 60. The German 100 must not
  // count, or "habit" would carry 100 instead of 75.
  auto scored = db().get_project_keywords_with_scores(project, kGp, "en", 50);
  ASSERT_TRUE(scored) << scored.error().message;
  EXPECT_THAT(*scored, ElementsAre(KeywordScore{"habit", 75}, KeywordScore{"focus", 60},
                                   KeywordScore{"calm", 5}));
  EXPECT_EQ(json::to_compact(keyword_scores_to_json(*scored)),
            R"([{"keyword":"habit","score":75},{"keyword":"focus","score":60},)"
            R"({"keyword":"calm","score":5}])");

  auto two = db().get_project_keywords_with_scores(project, kGp, "en", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
}

TEST_F(ProjectKeywords, GapsKeepTheNewestResultOfEachKeyword) {
  const auto project = make_project();
  // The newer scan is created first and so has the smaller id. Choosing by scan id would give
  // "habit" its old 90 instead of 30.
  const auto newer = make_scan(project, "2024-06-01 00:00:00");
  const auto older = make_scan(project, "2024-01-01 00:00:00");
  add_result(older, "habit", "en", kGp, 90);
  add_result(newer, "habit", "en", kGp, 30);
  add_result(older, "focus", "en", kGp, 50);
  // Two scans with the same timestamp: the later inserted result wins.
  const auto twin_a = make_scan(project, "2024-03-01 00:00:00");
  const auto twin_b = make_scan(project, "2024-03-01 00:00:00");
  // The result of twin_b goes in first although its scan has the larger id. The expected 22
  // therefore shows that equal timestamps are settled by the result row and not by the scan id.
  add_result(twin_b, "calm", "en", kGp, 11);
  add_result(twin_a, "calm", "en", kGp, 22);
  // Full optional columns come back as stored.
  KeywordResult full;
  full.language = "en";
  full.english_keyword = "sleep tracker";
  full.translated_keyword = "sleep";
  full.opportunity_score = 64;
  full.score_label = "label";
  full.top_app_titles = {"Sleep A", "Sleep \"B\""};
  // A missing URL stays in the list as null, so that each URL keeps the same position as its
  // title.
  full.top_app_urls = std::vector<std::optional<std::string>>{"https://a.example", std::nullopt};
  full.store = kGp;
  full.volume_score = 12.5;
  full.difficulty_score = 3;
  ASSERT_TRUE(db().save_keyword_result(newer, full));

  auto gaps = db().get_keyword_gaps(project, kGp, "en");
  ASSERT_TRUE(gaps) << gaps.error().message;
  // Rows are ordered by the score that was kept, highest first: 64, 50, 30, 22. "habit" is placed
  // by its newest 30, not by its earlier 90. "focus" has no result in the newer scan and still
  // appears with its older one.
  EXPECT_THAT(
      *gaps,
      ElementsAre(
          KeywordGapRow{"sleep", "sleep tracker", 64, R"(["Sleep A","Sleep \"B\""])",
                        R"(["https://a.example",null])", 12.5, 3.0},
          KeywordGapRow{"focus", "focus", 50, "[]", std::nullopt, std::nullopt, std::nullopt},
          KeywordGapRow{"habit", "habit", 30, "[]", std::nullopt, std::nullopt, std::nullopt},
          KeywordGapRow{"calm", "calm", 22, "[]", std::nullopt, std::nullopt, std::nullopt}));
}

// A keyword is kept when it has 2 to 40 characters and no double quote, square bracket or brace.
// Backslashes and apostrophes are allowed. The lengths on both sides of each limit are tested.
TEST_F(ProjectKeywords, GapsKeepOnlyKeywordsOfCleanLengthAndCharacters) {
  const auto project = make_project();
  const auto scan = make_scan(project);
  struct Case {
    std::string keyword;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"a", false},
      {"ab", true},
      {std::string(40, 'x'), true},
      {std::string(41, 'y'), false},
      // Characters, not bytes: 40 two-byte letters are in, 41 are out.
      {[] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\xc3\xa9";
         return s;
       }(),
       true},
      {[] {
         std::string s;
         for (int i = 0; i < 41; ++i) s += "\xc3\xa4";
         return s;
       }(),
       false},
      {"say \"hi\"", false},
      {"list [1]", false},
      {"open [", false},
      {"close ]", false},
      {"obj {", false},
      {"obj }", false},
      {"back\\slash", true},
      {"it's fine", true},
  };
  // The case's index serves as its score, which gives each keyword a different score and makes the
  // order predictable. The index must fit in eight bits, so the table can hold at most 256 cases.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    add_result(scan, cases[i].keyword, "en", kGp, static_cast<std::uint8_t>(i));
  }
  auto gaps = db().get_keyword_gaps(project, kGp, "en");
  ASSERT_TRUE(gaps) << gaps.error().message;
  std::vector<std::string> got;
  for (const auto& row : *gaps) got.push_back(row.translated_keyword);
  std::vector<std::string> expected;
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
    if (it->kept) expected.push_back(it->keyword);  // highest score (latest case) first
  }
  // Comparing whole lists checks the order as well as the selection: the apostrophe case (13)
  // comes first, then the backslash (12), the 40 accented letters (4), the 40 x's (2) and "ab"
  // (1).
  EXPECT_EQ(got, expected);
}

TEST_F(ProjectKeywords, ScoreOutsideItsRangeFailsTheCall) {
  const auto project = make_project();
  const auto scan = make_scan(project);
  add_result(scan, "habit", "en", kGp, 10);
  // The saving method takes an unsigned score, so a negative one can only be planted with direct
  // SQL.
  exec(raw(), "UPDATE keyword_results SET opportunity_score = -3");
  auto scored = db().get_project_keywords_with_scores(project, kGp, "en", 5);
  ASSERT_FALSE(scored);
  // The index in the message is the zero-based column of the query: the score is the second column
  // here and the third in the gaps query below, hence 1 and 2.
  EXPECT_EQ(scored.error().message, "Integer -3 out of range at index 1");
  auto gaps = db().get_keyword_gaps(project, kGp, "en");
  ASSERT_FALSE(gaps);
  EXPECT_EQ(gaps.error().message, "Integer -3 out of range at index 2");
}

}  // namespace
}  // namespace kavrel::db::analytics_testing
