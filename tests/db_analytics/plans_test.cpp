// Query plans of the statements that must not slow down as the tables grow: each lookup goes
// through an index, and no statement rescans a table once per row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/analytics_sql.h"
#include "support.h"

namespace kavrel::db::analytics_testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class Plans : public DbFixture {
 protected:
  std::string plan(std::string_view sql) {
    std::string out;
    for (const auto& row : rows(raw(), "EXPLAIN QUERY PLAN " + std::string(sql))) {
      out += row.back() + "\n";
    }
    return out;
  }
};

TEST_F(Plans, RankReadsUseTheRankIndexes) {
  EXPECT_THAT(plan(internal::sql::kRankHistory), HasSubstr("USING INDEX idx_rh_keyword_scan"));
  EXPECT_THAT(plan(internal::sql::kRankChanges),
              AllOf(HasSubstr("SEARCH rh USING INDEX idx_rh_scan (scan_id=?)"),
                    HasSubstr("SEARCH prev USING INDEX idx_rh_keyword_scan")));
  EXPECT_THAT(plan(internal::sql::kKeywordTrend), HasSubstr("USING INDEX idx_kr_keyword_lang"));
}

TEST_F(Plans, TopMoversOfAProjectStartFromItsScansAndNeverJoinRankedRowsPairwise) {
  const std::string p = plan(internal::sql::top_movers(true));
  EXPECT_THAT(p, HasSubstr("USING INDEX idx_scans_project"));
  EXPECT_THAT(p, HasSubstr("USING INDEX idx_kr_scan"));
  EXPECT_THAT(p, Not(HasSubstr("SCAN prev")));
  EXPECT_THAT(p, Not(HasSubstr("SCAN cur")));
}

// Both kinds of a project's rows, those tagged with it and the older ones tagged 0, are
// found through the project index.
TEST_F(Plans, ProjectCompetitorsAreReadThroughTheProjectIndex) {
  const std::string p = plan(internal::sql::kProjectCompetitors);
  EXPECT_THAT(p, HasSubstr("USING INDEX idx_ca_project"));
  EXPECT_THAT(p, Not(HasSubstr("SCAN competitor_apps")));
}

TEST_F(Plans, CompetitorsWithoutDescriptionLookUpDescribedNamesThroughAnIndex) {
  const std::string p = plan(internal::sql::kCompetitorsWithoutDescription);
  EXPECT_THAT(p, HasSubstr("USING INDEX idx_ca_project"));
  EXPECT_THAT(p, HasSubstr("SEARCH d USING AUTOMATIC"));
}

}  // namespace
}  // namespace kavrel::db::analytics_testing
