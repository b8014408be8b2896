// Every scan operation records its usage under its own operation name and the config's model.
#include <optional>

#include "ai_scan_ops/scan_ops_test.h"
#include "db/database.h"
#include "support/temp_dir.h"

namespace kavrel::ai {
namespace {

using ::testing::ElementsAre;
using testing::UsageRow;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class UsageTest : public testing::ScanOpsTest {};

// Runs the four operations against one database, then checks the stored rows and the recorded
// requests. The replies are queued in the order of the calls, so both must change together.
TEST_F(UsageTest, OperationNamesAndTemperatures) {
  test::TempDir dir;
  auto database = db::Database::init(dir.path());
  ASSERT_TRUE(database);
  // The prompt counts 10, 20, 30 and 40 differ, so a row stored under the wrong operation would
  // show. The third number is the sum of the first two.
  ai_.push_content(R"(["meal planner"])", test::AiUsage{10, 5, 15});
  ai_.push_content(R"(["Essensplaner"])", test::AiUsage{20, 5, 25});
  ai_.push_content(R"(["diet plan"])", test::AiUsage{30, 5, 35});
  ai_.push_content("[]", test::AiUsage{40, 5, 45});
  ASSERT_TRUE(brainstorm_keywords("idea", "en", config_, &*database, options_));
  ASSERT_TRUE(translate_keywords(config_, {"meal planner"}, "de", &*database, options_));
  ASSERT_TRUE(
      extract_keywords_from_competitors(config_, {{"T", "D"}}, {}, "en", &*database, options_));
  ASSERT_TRUE(summarize_reviews(config_, {{"App", "[1/5] bad"}}, &*database, options_));

  // Order matters too: the rows must come back in the order the operations ran.
  EXPECT_THAT(testing::usage_rows(dir.path() / db::kDatabaseFileName),
              ElementsAre(UsageRow{"brainstorm", 10, 5, 15, "test-model"},
                          UsageRow{"translate", 20, 5, 25, "test-model"},
                          UsageRow{"extract_from_competitors", 30, 5, 35, "test-model"},
                          UsageRow{"summarize_reviews", 40, 5, 45, "test-model"}));
  std::vector<std::string> temperatures;
  for (const auto& call : ai_.chat_calls()) {
    // Compared as JSON text, which also pins how the number is written in the request.
    temperatures.push_back(json::to_compact(call.body["temperature"]));
    EXPECT_FALSE(call.body.contains("max_tokens"));
    EXPECT_EQ(call.body["model"], "test-model");
  }
  EXPECT_THAT(temperatures, ElementsAre("0.7", "0.3", "0.5", "0.4"));
}

}  // namespace
}  // namespace kavrel::ai
