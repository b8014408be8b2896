// AI operation test helpers shared by the test folders that link the AI module: a scripted AI
// server with a config pointing at it, a sleeper that never sleeps, the operations' own log
// lines in order, and results printed so that a mismatch reads plainly. Header only: the
// common support library does not link the AI module.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "logging/capture.h"
#include "support/fake_ai_server.h"
#include "support/fakes.h"
#include "support/scoped_env.h"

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

// "ok:<content>" or "err:<text>".
inline std::string outcome(const std::expected<std::string, std::string>& result) {
  return result ? "ok:" + *result : "err:" + result.error();
}

// "ok:a|b" or "err:<text>".
inline std::string outcome(const std::expected<std::vector<std::string>, std::string>& result) {
  if (!result) return "err:" + result.error();
  std::string out = "ok:";
  for (std::size_t i = 0; i < result->size(); ++i) {
    if (i > 0) out += "|";
    out += (*result)[i];
  }
  return out;
}

class AiOpsTest : public ::testing::Test {
 protected:
  AiOpsTest() {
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

  test::NoProxyEnv env_;
  test::FakeAiServer ai_;
  runtime::RecordingSleeper sleeper_;
  AIConfig config_;
  ChatOptions options_;
  logging::CaptureGuard logs_;
};

}  // namespace kavrel::ai::testing
