// Dashboard figures: filters, score bands, best keywords, languages and the JSON form.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "db/analytics_sql.h"
#include "json/json.h"
#include "support.h"

namespace kavrel::db::analytics_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// Seeds scans and scored keyword rows, asks get_analytics for a project and a language, and
// compares the counts, average, score bands and lists with values worked out by hand. Calls under
// test go through db(), while raw() plants stored bytes straight into the tables. Two plain tests
// need no database: one pins the SQL text and the numbers of its parameters, the other the JSON
// field order and the form of real numbers.
class AnalyticsTest : public DbFixture {};

TEST_F(AnalyticsTest, EmptyDatabaseGivesZerosAndEmptyLists) {
  auto figures = db().get_analytics(std::nullopt, std::nullopt);
  ASSERT_TRUE(figures) << figures.error().message;
  // The average over no rows must come back as 0.0, the default of Analytics, and the JSON below
  // prints it as 0.0 and not as null.
  EXPECT_EQ(*figures, Analytics{});
  EXPECT_EQ(json::to_compact(to_json(*figures)),
            R"({"total_scans":0,"total_keywords":0,"avg_score":0.0,"top_keywords":[],)"
            R"("language_dist":[],"score_high":0,"score_medium":0,"score_low":0})");
}

TEST_F(AnalyticsTest, ScoresFallIntoBandsAtTheirEdges) {
  const auto scan = make_scan();
  // The six scores sit on both sides of the edges: 70 and 100 are high, 69 and 40 medium, 39 and 0
  // low, so a bound that is off by one changes two of the counts.
  add_result(scan, "seventy", "en", kGp, 70);
  add_result(scan, "sixty-nine", "en", kGp, 69);
  add_result(scan, "forty", "en", kGp, 40);
  add_result(scan, "thirty-nine", "en", kGp, 39);
  add_result(scan, "hundred", "en", kAs, 100);
  add_result(scan, "zero", "en", kAs, 0);

  auto figures = db().get_analytics(std::nullopt, std::nullopt);
  ASSERT_TRUE(figures) << figures.error().message;
  EXPECT_EQ(figures->score_high, 2u);
  EXPECT_EQ(figures->score_medium, 2u);
  EXPECT_EQ(figures->score_low, 2u);
  // The bands split the keywords without gap or overlap, so 2 + 2 + 2 gives the total of 6.
  EXPECT_EQ(figures->score_high + figures->score_medium + figures->score_low,
            figures->total_keywords);
  EXPECT_EQ(figures->total_scans, 1u);
  // The sum is 318, which gives 53; dividing by 6.0 keeps the expected value a real number.
  EXPECT_DOUBLE_EQ(figures->avg_score, (70 + 69 + 40 + 39 + 100 + 0) / 6.0);
}

TEST_F(AnalyticsTest, TopKeywordsAreTheTenBestAveragesWithTheirCounts) {
  const auto a = make_scan();
  const auto b = make_scan();
  // Twelve keywords scored 5, 10, ... 60; "habit" twice (80 and 60: average 70).
  for (int i = 1; i <= 11; ++i) {
    // The loop writes kw01 at 5 up to kw11 at 55. With "habit" that makes twelve distinct
    // keywords, two more than the list returns.
    add_result(a, fmt::format("kw{:02}", i), "en", kGp, static_cast<std::uint8_t>(i * 5));
  }
  add_result(a, "habit", "en", kGp, 80);
  // This row sits in another scan, so the count of 2 for "habit" shows that keywords are grouped
  // across scans.
  add_result(b, "habit", "en", kGp, 60);

  auto figures = db().get_analytics(std::nullopt, std::nullopt);
  ASSERT_TRUE(figures) << figures.error().message;
  // From habit at 70 and kw11 at 55 the list runs down to kw03 at 15; kw02 at 10 and kw01 at 5 are
  // cut off.
  ASSERT_EQ(figures->top_keywords.size(), 10u);
  EXPECT_EQ(figures->top_keywords[0], (TopKeyword{"habit", 70.0, 2}));
  EXPECT_EQ(figures->top_keywords[1], (TopKeyword{"kw11", 55.0, 1}));
  EXPECT_EQ(figures->top_keywords[9], (TopKeyword{"kw03", 15.0, 1}));
  // Rows are counted here, not distinct keywords, and the limit of ten does not apply: 11 + 2 =
  // 13.
  EXPECT_EQ(figures->total_keywords, 13u);
  EXPECT_THAT(figures->language_dist, ElementsAre(LanguageCount{"en", 13}));
}

TEST_F(AnalyticsTest, LanguageNarrowsEverythingButTheScanCount) {
  const auto mine = make_project("Mine");
  const auto other = make_project("Other");
  const auto m1 = make_scan(mine);
  const auto m2 = make_scan(mine);
  const auto o1 = make_scan(other);
  add_result(m1, "habit", "en", kGp, 80);
  add_result(m1, "habit", "de", kGp, 20);
  add_result(m2, "focus", "de", kAs, 50);
  add_result(m2, "calm", "fr", kAs, 45);
  add_result(o1, "habit", "de", kGp, 90);

  struct Case {
    std::optional<std::uint64_t> project;
    std::optional<std::string_view> language;
    // The keyword list inside expected is left empty in the cases and is not compared in the loop.
    Analytics expected;
  };
  // Without filters the average is (80 + 20 + 50 + 45 + 90) / 5 = 57. Project Mine with "de"
  // leaves 20 and 50, so 35.0 with one medium and one low, yet still two scans. Project Other with
  // "en" has one scan and no keyword, which shows that the scan count ignores the language.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {3, 5, 57.0, {}, {{"de", 3}, {"en", 1}, {"fr", 1}}, 2, 2, 1}},
      {std::nullopt, "de", {3, 3, 160.0 / 3, {}, {{"de", 3}}, 1, 1, 1}},
      {mine, std::nullopt, {2, 4, 48.75, {}, {{"de", 2}, {"en", 1}, {"fr", 1}}, 1, 2, 1}},
      {mine, "de", {2, 2, 35.0, {}, {{"de", 2}}, 0, 1, 1}},
      {mine, "", {2, 4, 48.75, {}, {{"de", 2}, {"en", 1}, {"fr", 1}}, 1, 2, 1}},
      {other, "en", {1, 0, 0.0, {}, {}, 0, 0, 0}},
      {make_project("Empty"), std::nullopt, {0, 0, 0.0, {}, {}, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // A project of 0 in the trace stands for no project filter.
    SCOPED_TRACE(fmt::format("project {} language {}", c.project ? *c.project : 0,
                             c.language ? *c.language : "(none)"));
    auto figures = db().get_analytics(c.project, c.language);
    ASSERT_TRUE(figures) << figures.error().message;
    EXPECT_EQ(figures->total_scans, c.expected.total_scans);
    EXPECT_EQ(figures->total_keywords, c.expected.total_keywords);
    EXPECT_DOUBLE_EQ(figures->avg_score, c.expected.avg_score);
    // Largest count first; the order among equal counts is SQLite's.
    EXPECT_THAT(figures->language_dist, UnorderedElementsAreArray(c.expected.language_dist));
    // The comparison is strict, so neighbours with equal counts pass in either order and a rising
    // count fails.
    EXPECT_TRUE(std::is_sorted(figures->language_dist.begin(), figures->language_dist.end(),
                               [](const auto& a, const auto& b) { return a.count > b.count; }));
    EXPECT_EQ(figures->score_high, c.expected.score_high);
    EXPECT_EQ(figures->score_medium, c.expected.score_medium);
    EXPECT_EQ(figures->score_low, c.expected.score_low);
  }

  // An empty language text is no language at all.
  EXPECT_EQ(db().get_analytics(mine, ""), db().get_analytics(mine, std::nullopt));
  // Whole results are compared, so the keyword lists that the loop passes over are covered here as
  // well.
  EXPECT_EQ(db().get_analytics(std::nullopt, ""), db().get_analytics(std::nullopt, std::nullopt));
}

// The language is ?1 when it stands alone and ?2 after a project, so the values have to be bound
// by the filters in use and not at fixed positions.
TEST(AnalyticsStatementsTest, ParametersAreNumberedInTheOrderProjectThenLanguage) {
  // The filter text is shared by the keyword queries, and band is the same text with the
  // high-score condition added: it opens with WHERE when there is no filter and continues with AND
  // otherwise.
  struct Case {
    bool project;
    bool language;
    const char* filter;
    const char* band;
  };
  const Case cases[] = {
      {false, false, "", " WHERE kr.opportunity_score >= 70"},
      {true, false, " WHERE s.project_id = ?1",
       " WHERE s.project_id = ?1 AND kr.opportunity_score >= 70"},
      {false, true, " WHERE kr.language = ?1",
       " WHERE kr.language = ?1 AND kr.opportunity_score >= 70"},
      {true, true, " WHERE s.project_id = ?1 AND kr.language = ?2",
       " WHERE s.project_id = ?1 AND kr.language = ?2 AND kr.opportunity_score >= 70"},
  };
  constexpr std::string_view kFrom = "FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id";
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("project {} language {}", c.project, c.language));
    const auto sql = internal::sql::analytics(c.project, c.language);
    // Scans are counted from their own table without the join, so a scan that has no keywords
    // still counts and the language has no place in the query.
    EXPECT_EQ(sql.total_scans, c.project ? "SELECT COUNT(*) FROM scans WHERE project_id = ?1"
                                         : "SELECT COUNT(*) FROM scans");
    EXPECT_EQ(sql.total_keywords, fmt::format("SELECT COUNT(*) {}{}", kFrom, c.filter));
    EXPECT_EQ(sql.score_high, fmt::format("SELECT COUNT(*) {}{}", kFrom, c.band));
    EXPECT_THAT(sql.score_medium,
                HasSubstr("kr.opportunity_score >= 40 AND kr.opportunity_score < 70"));
    EXPECT_THAT(sql.score_low, HasSubstr(" kr.opportunity_score < 40"));
    // In SQLite the unary plus leaves the value as it is but keeps an index on that column from
    // being used for the grouping.
    EXPECT_THAT(sql.top_keywords,
                HasSubstr(std::string(c.filter) + " GROUP BY +kr.translated_keyword"));
  }
}

// A keyword stored by another tool that is not UTF-8 reads with U+FFFD: the figures stay
// whole instead of the call failing.
TEST_F(AnalyticsTest, TextThatIsNotUtf8ReadsLossilyAndKeepsTheFigures) {
  const auto scan = make_scan();
  add_result(scan, "habit", "en", kGp, 10);
  // The cast changes the type of the blob to text without checking its bytes, which puts a lone
  // 0xFF into a text column.
  exec(raw(), "UPDATE keyword_results SET translated_keyword = CAST(x'ff' AS TEXT)");
  auto figures = db().get_analytics(std::nullopt, std::nullopt);
  ASSERT_TRUE(figures) << figures.error().message;
  ASSERT_EQ(figures->top_keywords.size(), 1u);
  // These three bytes are U+FFFD in UTF-8, one replacement character for the one bad byte.
  EXPECT_EQ(figures->top_keywords[0].keyword, "\xEF\xBF\xBD");
}

TEST(AnalyticsJson, FieldOrderAndRealForms) {
  // The whole average 70.0 has to keep its ".0" in the output, while 57.25 and 45.5 print without
  // added digits.
  Analytics figures{3, 4, 57.25, {{"habit", 70.0, 2}, {"calm", 45.5, 1}}, {{"de", 3}, {"en", 1}},
                    1, 2, 1};
  EXPECT_EQ(json::to_compact(to_json(figures)),
            R"({"total_scans":3,"total_keywords":4,"avg_score":57.25,)"
            R"("top_keywords":[{"keyword":"habit","avg_score":70.0,"count":2},)"
            R"({"keyword":"calm","avg_score":45.5,"count":1}],)"
            R"("language_dist":[{"language":"de","count":3},{"language":"en","count":1}],)"
            R"("score_high":1,"score_medium":2,"score_low":1})");
  // JSON has no form for NaN or infinity, so both become null and their fields stay in place.
  figures.avg_score = std::numeric_limits<double>::quiet_NaN();
  figures.top_keywords = {{"x", std::numeric_limits<double>::infinity(), 1}};
  EXPECT_THAT(json::to_compact(to_json(figures)),
              HasSubstr(R"("avg_score":null,"top_keywords":[{"keyword":"x","avg_score":null,)"));
}

}  // namespace
}  // namespace kavrel::db::analytics_testing
