// What the screenshot and AI command tests share: the dispatcher over a real database, a
// scripted AI server on loopback, and the "aiConfig" argument that points at it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/command_env.h"
#include "json/json.h"
#include "runtime/fakes.h"
#include "support/fake_ai_server.h"
#include "support/scoped_env.h"

namespace kavrel::commands::testing {

class ScreenshotCommands : public ::testing::Test {
 protected:
  ScreenshotCommands() : no_waits_(sleeper_) {}

  std::string ai_config() const {
    return R"({"api_base_url":")" + ai_.base_url() +
           R"(","api_key":"sk-test","model_name":"test-model"})";
  }
  Answer call(const std::string& name, const std::string& args) { return env_.call(name, args); }

  // The text a JSON string reply holds ("" and a failure for anything else).
  static std::string string_reply(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.text;
    auto parsed = json::parse(answer.text);
    EXPECT_TRUE(parsed && parsed->is_string()) << answer.text;
    return parsed && parsed->is_string() ? parsed->get<std::string>() : std::string();
  }

  test::NoProxyEnv no_proxy_;
  test::FakeAiServer ai_;
  runtime::RecordingSleeper sleeper_;
  runtime::ScopedDefaultSleeper no_waits_;  // retries of the AI client never sleep for real
  CommandEnv env_;
};

}  // namespace kavrel::commands::testing
