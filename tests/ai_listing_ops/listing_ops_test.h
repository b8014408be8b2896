// Shared helpers of the listing and screenshot operations' tests: the AI operation fixture
// with a usage database on demand, the folder's golden files, and long texts.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_test_env.h"
#include "db/database.h"
#include "json/json.h"
#include "support/ai/ai_fixtures.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::ai::testing {

inline std::string golden(const std::string& name) {
  return test::read_file(test::test_fixture("ai_listing_ops/" + name));
}

// A listing reply as the AI sends it: the three fields as one JSON object.
inline std::string listing_reply(std::string_view title, std::string_view subtitle,
                                 std::string_view description) {
  nlohmann::json reply = nlohmann::json::object();
  reply["title"] = title;
  reply["subtitle"] = subtitle;
  reply["description"] = description;
  return json::to_compact(reply);
}

// A text of `n` copies of `unit`.
inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

class ListingOpsTest : public AiOpsTest {
 protected:
  db::Database* database() {
    if (!db_) {
      auto opened = db::Database::init(data_dir_.path());
      EXPECT_TRUE(opened.has_value());
      if (!opened) return nullptr;
      db_.emplace(std::move(*opened));
    }
    return &*db_;
  }
  std::vector<UsageRow> usage_rows() const {
    return testing::usage_rows(data_dir_.path() / db::kDatabaseFileName);
  }

  test::TempDir data_dir_;
  std::optional<db::Database> db_;
};

}  // namespace kavrel::ai::testing
