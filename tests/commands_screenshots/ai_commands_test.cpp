// The AI endpoint check against the scripted server, and the usage report over rows planted
// at chosen times with the process clock held still.
#include "commands/ai_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "commands_screenshots/screenshot_env.h"
#include "db/sqlite.h"

namespace kavrel::commands::testing {
namespace {

using namespace std::chrono;
using ::testing::StartsWith;

runtime::SystemTime at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return sys_days(year{y} / month{m} / day{d}) + hours(hh) + minutes(mm) + seconds(ss);
}

TEST(UsageWindows, Table) {
  struct Case {
    runtime::SystemTime now;
    std::uint32_t days;
    UsageWindows windows;
  };
  const Case cases[] = {
      {at(2024, 3, 10, 10), 7, {"2024-03-03", "2024-03-03 10:00:00"}},
      {at(2024, 3, 10, 10, 30, 15), 0, {"2024-03-10", "2024-03-10 10:30:15"}},
      {at(2024, 3, 1, 0, 0, 1), 1, {"2024-02-29", "2024-02-29 00:00:01"}},
      {at(2024, 3, 10) + milliseconds(999), 30, {"2024-02-09", "2024-02-09 00:00:00"}},
      // Back to the first day of the year 0 still has a date; one more day has none.
      {at(2024, 3, 10), 739'320, {"0000-01-01", "0000-01-01 00:00:00"}},
      {at(2024, 3, 10), 739'321, {}},
      {at(2024, 3, 10), 4'294'967'295u, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usage_windows(c.now, c.days), c.windows) << c.days;
  }
}

class AiUsageCommand : public ScreenshotCommands {
 protected:
  AiUsageCommand() : clock_(at(2024, 3, 10, 10)), held_(clock_) {}

  void plant(std::string_view operation, int total, std::string_view created_at) {
    auto conn =
        db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(conn->set_busy_timeout(db::kBusyTimeoutMs));
    auto done = conn->execute(
        "INSERT INTO ai_usage_log (operation, prompt_tokens, completion_tokens, total_tokens, "
        "model, created_at) VALUES (?1, ?2, ?3, ?4, 'm', ?5)",
        operation, total / 2, total - total / 2, total, created_at);
    ASSERT_TRUE(done) << done.error().message;
  }

  runtime::FakeClock clock_;
  runtime::ScopedDefaultClock held_;
};

TEST_F(AiUsageCommand, NoRowsGiveAnEmptyReport) {
  EXPECT_EQ(call("cmd_get_ai_usage", "{}"),
            (Answer{true, R"({"summary":[],"daily":[],"total_tokens":0})"}));
}

TEST_F(AiUsageCommand, SummaryStartsAtMidnightDailyAtTheSecond) {
  plant("listing", 100, "2024-03-02 23:59:59");   // before both windows
  plant("listing", 10, "2024-03-03 08:00:00");    // the summary's first day, not the daily's
  plant("brainstorm", 7, "2024-03-03 10:00:00");  // the daily window's first second
  plant("listing", 20, "2024-03-09 12:00:00");
  plant("brainstorm", 40, "2024-03-10 09:59:59");
  EXPECT_EQ(
      call("cmd_get_ai_usage", R"({"days":7})"),
      (Answer{true,
              R"({"summary":[{"operation":"brainstorm","prompt_tokens":23,"completion_tokens":24,)"
              R"("total_tokens":47,"call_count":2},{"operation":"listing","prompt_tokens":15,)"
              R"("completion_tokens":15,"total_tokens":30,"call_count":2}],)"
              R"("daily":[{"date":"2024-03-10","total_tokens":40,"call_count":1},)"
              R"({"date":"2024-03-09","total_tokens":20,"call_count":1},)"
              R"({"date":"2024-03-03","total_tokens":7,"call_count":1}],)"
              R"("total_tokens":77})"}));
}

TEST_F(AiUsageCommand, DaysAbsentOrNullMeanThirty) {
  plant("old", 5, "2024-02-09 09:59:59");  // the summary's first day (30 days back)
  plant("new", 3, "2024-02-09 10:00:00");
  plant("older", 1000, "2024-02-08 23:59:59");
  const std::string expected =
      R"({"summary":[{"operation":"old","prompt_tokens":2,"completion_tokens":3,"total_tokens":5,)"
      R"("call_count":1},{"operation":"new","prompt_tokens":1,"completion_tokens":2,)"
      R"("total_tokens":3,"call_count":1}],"daily":[{"date":"2024-02-09","total_tokens":3,)"
      R"("call_count":1}],"total_tokens":8})";
  EXPECT_EQ(call("cmd_get_ai_usage", "{}"), (Answer{true, expected}));
  EXPECT_EQ(call("cmd_get_ai_usage", R"({"days":null})"), (Answer{true, expected}));
  EXPECT_EQ(call("cmd_get_ai_usage", R"({"days":30})"), (Answer{true, expected}));
}

TEST_F(AiUsageCommand, ZeroDaysIsTodayForTheSummaryAndFromNowForTheDailyList) {
  plant("a", 4, "2024-03-10 00:00:00");
  plant("b", 6, "2024-03-10 10:00:00");  // the very second of the call
  plant("c", 9, "2024-03-09 23:59:59");
  EXPECT_EQ(call("cmd_get_ai_usage", R"({"days":0})"),
            (Answer{true, R"({"summary":[{"operation":"b","prompt_tokens":3,"completion_tokens":3,)"
                          R"("total_tokens":6,"call_count":1},{"operation":"a","prompt_tokens":2,)"
                          R"("completion_tokens":2,"total_tokens":4,"call_count":1}],)"
                          R"("daily":[{"date":"2024-03-10","total_tokens":6,"call_count":1}],)"
                          R"("total_tokens":10})"}));
}

TEST_F(AiUsageCommand, AHugeCountCoversEveryRow) {
  plant("ancient", 1, "1970-01-01 00:00:00");
  plant("recent", 2, "2024-03-10 09:00:00");
  const Answer answer = call("cmd_get_ai_usage", R"({"days":4294967295})");
  ASSERT_TRUE(answer.ok) << answer.text;
  auto report = json::parse(answer.text);
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["total_tokens"], 3);
  EXPECT_EQ((*report)["summary"].size(), 2u);
  EXPECT_EQ((*report)["daily"].size(), 2u);
}

TEST_F(AiUsageCommand, DaysOutsideAnUnsigned32BitCountAreRefused) {
  for (std::string_view days : {"-1", "1.5", "4294967296", "\"7\"", "true"}) {
    const Answer answer = call("cmd_get_ai_usage", R"({"days":)" + std::string(days) + "}");
    EXPECT_FALSE(answer.ok) << days;
    EXPECT_THAT(answer.text, StartsWith("invalid args `days` for command `cmd_get_ai_usage`: "))
        << days;
  }
}

TEST_F(ScreenshotCommands, ConnectionTestAnswersWithTheSuccessText) {
  EXPECT_EQ(call("cmd_test_ai_connection", R"({"aiConfig":)" + ai_config() + "}"),
            (Answer{true, R"("Connection successful! API is reachable.")"}));
  const auto requests = ai_.model_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
}

TEST_F(ScreenshotCommands, ConnectionTestReportsARefusedKey) {
  ai_.set_models_reply(test::FakeAiServer::error(401, "Incorrect API key"));
  EXPECT_EQ(
      call("cmd_test_ai_connection", R"({"aiConfig":)" + ai_config() + "}"),
      (Answer{false, R"(API returned 401 Unauthorized: {"error":{"message":"Incorrect API key",)"
                     R"("type":"test_error","code":null}})"}));
}

TEST_F(ScreenshotCommands, ConnectionTestWithNobodyListening) {
  test::FakeHttpServer gone;
  const int port = gone.port();
  gone.stop();
  const Answer answer =
      call("cmd_test_ai_connection", R"({"aiConfig":{"api_base_url":"http://127.0.0.1:)" +
                                         std::to_string(port) +
                                         R"(/v1","api_key":null,"model_name":"m"}})");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, StartsWith("Connection failed: "));
}

TEST_F(ScreenshotCommands, ConnectionTestNeedsAModelName) {
  EXPECT_EQ(call("cmd_test_ai_connection", R"({"aiConfig":{"api_base_url":"http://x"}})"),
            (Answer{false,
                    "invalid args `aiConfig` for command `cmd_test_ai_connection`: missing field "
                    "`model_name`"}));
  EXPECT_TRUE(ai_.model_requests().empty());
}

}  // namespace
}  // namespace kavrel::commands::testing
