// The AI usage log and its two summaries.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

using ::testing::ElementsAre;

// The tests insert rows through raw() when they need a created_at of their choice, and then ask
// for the summaries through db().
class AiUsage : public DbTest {};

TEST_F(AiUsage, EmptyLogGivesEmptySummaries) {
  EXPECT_TRUE(db().get_ai_usage_summary(std::nullopt)->empty());
  EXPECT_TRUE(db().get_ai_usage_daily(30)->empty());
}

TEST_F(AiUsage, SummaryPerOperationLargestTotalFirst) {
  ASSERT_TRUE(db().log_ai_usage("A", 60, 40, 100, "m1"));
  ASSERT_TRUE(db().log_ai_usage("A", 30, 20, 50, "m2"));
  ASSERT_TRUE(db().log_ai_usage("B", 100, 20, 120, "m1"));
  // The model is kept for each row, although the summary below adds up the rows of an operation
  // whatever their model.
  EXPECT_THAT(rows(raw(), "SELECT operation, model FROM ai_usage_log ORDER BY id"),
              ElementsAre(ElementsAre("A", "m1"), ElementsAre("A", "m2"), ElementsAre("B", "m1")));
  auto summary = db().get_ai_usage_summary(std::nullopt);
  ASSERT_TRUE(summary) << summary.error().message;
  // A adds up to 60 + 30 prompt and 40 + 20 completion tokens, 150 in total over 2 calls. That is
  // more than B's 120, so A comes first.
  EXPECT_THAT(*summary, ElementsAre(AiUsageSummaryRow{"A", 90, 60, 150, 2},
                                    AiUsageSummaryRow{"B", 100, 20, 120, 1}));
}

TEST_F(AiUsage, SinceDateIncludesTheWholeDay) {
  exec(raw(),
       "INSERT INTO ai_usage_log (operation, total_tokens, created_at) VALUES "
       "('old', 5, '2024-03-09 23:59:59'), ('day', 7, '2024-03-10 00:00:00'), "
       "('day', 8, '2024-03-10 18:00:00')");
  // Midnight of the given day is included and the second before it is not, which leaves 7 + 8 =
  // 15. The inserts set no prompt or completion tokens, so those sums are 0.
  EXPECT_THAT(*db().get_ai_usage_summary("2024-03-10"),
              ElementsAre(AiUsageSummaryRow{"day", 0, 0, 15, 2}));
  EXPECT_TRUE(db().get_ai_usage_summary("2024-03-11")->empty());
}

TEST_F(AiUsage, DailyWindowCountsBackToTheSecond) {
  exec(raw(),
       "INSERT INTO ai_usage_log (operation, total_tokens, created_at) VALUES "
       "('a', 1, datetime('now', '-2 days', '-1 minute')),"
       "('a', 2, datetime('now', '-2 days', '+1 minute')),"
       "('b', 3, datetime('now', '-1 minute')),"
       "('c', 4, datetime('now', '-2 minutes'))");
  // The window starts exactly two days ago and not at midnight: the row a minute older is left
  // out, and the one a minute younger is in.
  auto daily = db().get_ai_usage_daily(2);
  ASSERT_TRUE(daily) << daily.error().message;
  // Rows of one day are summed whatever their operation; newest day first.
  const std::string today = scalar(raw(), "SELECT DATE(datetime('now', '-1 minute'))");
  const std::string oldest = scalar(raw(), "SELECT DATE(datetime('now', '-2 days', '+1 minute'))");
  // Just after midnight the two newest rows can lie on different days. Their sum 3 + 4 = 7 would
  // then be split in two, so the exact check runs only when they share a date.
  if (today == scalar(raw(), "SELECT DATE(datetime('now', '-2 minutes'))")) {
    EXPECT_THAT(*daily, ElementsAre(AiUsageDailyRow{today, 7, 2}, AiUsageDailyRow{oldest, 2, 1}));
  }
  // A window of 0 days starts now, and the newest row is a minute old.
  EXPECT_TRUE(db().get_ai_usage_daily(0)->empty());
}

TEST_F(AiUsage, DailySinceAGivenSecondOrOverEveryRow) {
  exec(raw(),
       "INSERT INTO ai_usage_log (operation, total_tokens, created_at) VALUES "
       "('a', 1, '2024-03-03 09:59:59'), ('a', 2, '2024-03-03 10:00:00'), "
       "('b', 4, '2024-03-05 12:00:00'), ('c', 8, '1999-12-31 23:59:59')");
  // The start is included to the second: 10:00:00 counts and 09:59:59 does not, so 2024-03-03 has
  // 2 tokens from one call.
  EXPECT_THAT(
      *db().get_ai_usage_daily_since("2024-03-03 10:00:00"),
      ElementsAre(AiUsageDailyRow{"2024-03-05", 4, 1}, AiUsageDailyRow{"2024-03-03", 2, 1}));
  // Without a start no row is left out, however old, and 2024-03-03 now adds up to 1 + 2 = 3.
  EXPECT_THAT(*db().get_ai_usage_daily_since(std::nullopt),
              ElementsAre(AiUsageDailyRow{"2024-03-05", 4, 1}, AiUsageDailyRow{"2024-03-03", 3, 2},
                          AiUsageDailyRow{"1999-12-31", 8, 1}));
  EXPECT_TRUE(db().get_ai_usage_daily_since("2024-03-05 12:00:01")->empty());
}

TEST(AiUsageJson, FieldOrder) {
  // The compact texts are compared because the order of the keys is part of what is checked.
  EXPECT_EQ(json::to_compact(to_json(AiUsageSummaryRow{"brainstorm", 1, 2, 3, 4})),
            R"({"operation":"brainstorm","prompt_tokens":1,"completion_tokens":2,)"
            R"("total_tokens":3,"call_count":4})");
  EXPECT_EQ(json::to_compact(to_json(AiUsageDailyRow{"2024-03-10", 15, 2})),
            R"({"date":"2024-03-10","total_tokens":15,"call_count":2})");
}

}  // namespace
}  // namespace kavrel::db::testing
