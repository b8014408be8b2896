// Keywords competitors use: saving without duplicates, the presence check, and the keywords
// of a project's newest scan that holds any.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"

namespace kavrel::db::analytics_testing {
namespace {

// Stores keywords together with the competitor names that use them, then reads them back through
// the presence check and the gap list. A row is told apart by scan, keyword, name, store and
// language; the gap list groups the rows of one scan by keyword and gathers their names. The
// helper save() defaults to one store and to English, so a test spells out just what differs.
class CompetitorKeywords : public DbFixture {
 protected:
  void save(std::uint64_t scan, const std::string& keyword, const std::string& name,
            const std::string& store = kGp, const std::string& language = "en") {
    auto st = db().save_competitor_keyword(scan, keyword, name, store, language);
    ASSERT_TRUE(st) << st.error().message;
  }
};

TEST_F(CompetitorKeywords, PairsAreStoredOncePerStoreAndLanguage) {
  const auto scan = make_scan();
  save(scan, "habit", "Streaks");
  save(scan, "habit", "Streaks");
  save(scan, "habit", "Streaks", kGp, "de");
  save(scan, "habit", "Streaks", kAs, "en");
  // Of the four saves the second repeats the first in all its values and adds nothing; a change of
  // store or language makes a row of its own.
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM competitor_keywords"), "3");

  EXPECT_TRUE(db().has_competitor_keywords(scan, kGp, "en"));
  EXPECT_TRUE(db().has_competitor_keywords(scan, kAs, "en"));
  EXPECT_FALSE(db().has_competitor_keywords(scan, kAs, "de"));
  EXPECT_FALSE(db().has_competitor_keywords(scan, kGp, "fr"));
  EXPECT_FALSE(db().has_competitor_keywords(scan + 1, kGp, "en"));

  exec(raw(), "DROP TABLE competitor_keywords");
  // The check returns a plain bool, so a query that fails, here for want of its table, reads as
  // false.
  EXPECT_FALSE(db().has_competitor_keywords(scan, kGp, "en"));
}

TEST_F(CompetitorKeywords, ProjectWithoutAKeywordMapGivesNothing) {
  const auto project = make_project();
  EXPECT_THAT(db().get_competitor_keyword_gaps(project, kGp, "en").value(), IsEmpty());
  const auto scan = make_scan(project);
  save(scan, "habit", "Streaks", kAs, "en");
  save(scan, "habit", "Streaks", kGp, "de");
  // Two rows have the right project but the wrong store or language, and this one has the right
  // store and language but another project. None meets all three conditions, and the result is an
  // empty list, not an error.
  save(make_scan(make_project("Other")), "habit", "Streaks");
  EXPECT_THAT(db().get_competitor_keyword_gaps(project, kGp, "en").value(), IsEmpty());
}

TEST_F(CompetitorKeywords, OnlyTheNewestScanByTimestampIsRead) {
  const auto project = make_project();
  // The higher id is the older scan.
  const auto newer = make_scan(project, "2024-06-01 00:00:00");
  // Picking the scan by its highest id would choose this one and bring in "only old".
  const auto older = make_scan(project, "2024-01-01 00:00:00");
  save(older, "only old", "A");
  save(older, "shared", "Old name");
  save(newer, "shared", "New name");
  // This scan is the newest of the project but holds German rows alone, so an English request
  // passes over it to the scan of June 2024.
  save(make_scan(project, "2025-01-01 00:00:00"), "newest but other language", "A", kGp, "de");

  auto gaps = db().get_competitor_keyword_gaps(project, kGp, "en");
  ASSERT_TRUE(gaps) << gaps.error().message;
  // Names are not gathered across scans: "shared" lists "New name" without "Old name".
  EXPECT_THAT(*gaps, ElementsAre(CompetitorKeywordGap{"shared", {"New name"}}));
}

TEST_F(CompetitorKeywords, MostUsedKeywordsFirstThenByKeyword) {
  const auto project = make_project();
  const auto scan = make_scan(project);
  for (const char* name : {"A", "B", "C"}) save(scan, "three", name);
  for (const char* name : {"A", "B"}) save(scan, "two b", name);
  // "two a" is saved after "two b" and has as many names, so its earlier place in the result comes
  // from the keyword order.
  for (const char* name : {"C", "D"}) save(scan, "two a", name);
  save(scan, "Zed", "A");  // byte order: upper case before lower case
  save(scan, "one", "A");
  save(scan, "other store", "A", kAs);

  auto gaps = db().get_competitor_keyword_gaps(project, kGp, "en");
  ASSERT_TRUE(gaps) << gaps.error().message;
  std::vector<std::string> keywords;
  for (const auto& gap : *gaps) keywords.push_back(gap.keyword);
  EXPECT_THAT(keywords, ElementsAre("three", "two a", "two b", "Zed", "one"));
  // The order of the names within a keyword is left open.
  EXPECT_THAT((*gaps)[0].competitors, UnorderedElementsAre("A", "B", "C"));
}

TEST_F(CompetitorKeywords, JoinedNamesAreSplitAtEverySeparator) {
  const auto project = make_project();
  const auto scan = make_scan(project);
  save(scan, "joined", "Left||Right");
  // An empty name is still a name and reads back as a list with one empty entry.
  save(scan, "empty", "");
  // Splitting goes from the left: the first two bars end "a", and the third stays with the rest as
  // "|b".
  save(scan, "pipes", "a|||b");

  auto gaps = db().get_competitor_keyword_gaps(project, kGp, "en");
  ASSERT_TRUE(gaps) << gaps.error().message;
  EXPECT_THAT(*gaps, UnorderedElementsAre(CompetitorKeywordGap{"joined", {"Left", "Right"}},
                                          CompetitorKeywordGap{"empty", {""}},
                                          CompetitorKeywordGap{"pipes", {"a", "|b"}}));

  // The second row gives this keyword two names, which brings it to the front, and the empty name
  // is kept beside the new one.
  save(scan, "empty", "Named");
  gaps = db().get_competitor_keyword_gaps(project, kGp, "en");
  ASSERT_TRUE(gaps);
  ASSERT_EQ(gaps->front().keyword, "empty");
  EXPECT_THAT(gaps->front().competitors, UnorderedElementsAre("", "Named"));
}

}  // namespace
}  // namespace kavrel::db::analytics_testing
