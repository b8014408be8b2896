// Shared pieces of the listing and screenshot operations' tests: a scripted AI server, a
// config pointing at it, a sleeper that never sleeps, a usage database on demand, and the
// operations' own log lines in order.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_test_env.h"
#include "db/database.h"
#include "logging/capture.h"
#include "support/fake_ai_server.h"
#include "support/fakes.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::ai::testing {

inline std::string level_name(logging::Level level) {
  switch (level) {
    case logging::Level::Error:
      return "ERROR";
    case logging::Level::Warn:
      return "WARN";
    case logging::Level::Info:
      return "INFO";
    case logging::Level::Debug:
      return "DEBUG";
    case logging::Level::Trace:
      return "TRACE";
  }
  return "?";
}

inline std::string golden(const std::string& name) {
  return test::read_file(test::test_fixture("ai_listing_ops/" + name));
}

// A text of `n` copies of `piece`.
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class ListingOpsTest : public ::testing::Test {
 protected:
  ListingOpsTest() {
    config_.api_base_url = ai_.base_url();
    config_.api_key = "sk-test";
    config_.model_name = "test-model";
    options_.sleeper = &sleeper_;
    options_.timeout = std::chrono::seconds(20);
  }

  // The one chat request sent so far (fails the test when there is not exactly one).
  test::ChatCall only_call() const {
    auto calls = ai_.chat_calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? test::ChatCall{} : calls.front();
  }

  // "LEVEL message" of every event of the AI client, without the chat call's own lines.
  std::vector<std::string> op_logs() const {
    std::vector<std::string> out;
    for (const auto& e : logs_.events_of("kavrel::ai")) {
      if (e.message == "AI token usage") continue;
      out.push_back(level_name(e.level) + " " + e.message);
    }
    return out;
  }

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

  NoProxyEnv env_;
  test::FakeAiServer ai_;
  runtime::RecordingSleeper sleeper_;
  AIConfig config_;
  ChatOptions options_;
  logging::CaptureGuard logs_;
  test::TempDir data_dir_;
  std::optional<db::Database> db_;
};

}  // namespace kavrel::ai::testing
