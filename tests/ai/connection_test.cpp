/*
 * Checks the connection test, which sends one GET for the model list and turns the outcome into a
 * success text or an error text. Each test sets the reply for the models address or points the
 * configuration elsewhere, runs test_connection, and then looks at the result, the recorded
 * requests and the captured log. Unlike the chat call it makes a single attempt, and the status
 * alone decides success. The last test runs both calls with one configuration to show that they
 * build their addresses from the same base.
 */
#include "ai/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ai/ai_test_env.h"
#include "logging/capture.h"
#include "support/fake_ai_server.h"
#include "support/fakes.h"

namespace kavrel::ai {
namespace {

using namespace std::chrono_literals;
using test::FakeAiServer;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Searched for in the captured logs as well as in the header, so it has to be distinctive.
constexpr const char* kKey = "sk-connection-secret-42";

class ConnectionTest : public ::testing::Test {
 protected:
  // Fills the fields in declaration order: address, key, model. The server member is built before
  // this body runs, so its address is already known.
  ConnectionTest() { config_ = {ai_.base_url(), kKey, "test-model"}; }

  testing::NoProxyEnv env_;
  FakeAiServer ai_;
  AIConfig config_;
};

TEST_F(ConnectionTest, SuccessRequestsModelsWithKey) {
  // The added slash must not double up: both the requested path and the logged address have a
  // single one before "models".
  config_.api_base_url = ai_.base_url() + "/";
  logging::CaptureGuard logs;
  EXPECT_EQ(test_connection(config_), "Connection successful! API is reachable.");

  auto requests = ai_.model_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kKey);
  // A GET without a body has no content to describe, so no Content-Type may be sent.
  EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[0].body, "");

  auto testing_event = logs.find("Testing AI connection");
  ASSERT_TRUE(testing_event);
  EXPECT_EQ(testing_event->field("url"), ai_.base_url() + "/models");
  EXPECT_TRUE(logs.find("AI connection test successful"));
  EXPECT_FALSE(logs.contains(kKey));
}

// The body is never judged on success: HTML, or a 204 that by definition carries no content,
// counts as much as JSON does.
TEST_F(ConnectionTest, AnyTwoHundredBodyCounts) {
  for (Reply reply :
       {Reply::json(""), Reply::html("<html>not json</html>"), Reply::text("x", 204)}) {
    ai_.set_models_reply(reply);
    EXPECT_EQ(test_connection(config_), std::string(kConnectionSuccess));
  }
}

TEST_F(ConnectionTest, NoKeyNoHeader) {
  for (std::optional<std::string> key :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    config_.api_key = key;
    EXPECT_TRUE(test_connection(config_));
  }
  // Covers the requests of both rounds, as the server keeps them until they are cleared.
  for (const auto& r : ai_.model_requests()) EXPECT_EQ(r.header("Authorization"), std::nullopt);
}

// Even 429 and 503, which the chat call retries, are reported after one request here. The text is
// status, phrase and body, with the key replaced if the server echoes it.
TEST_F(ConnectionTest, ErrorStatusesAreReportedOnce) {
  struct Case {
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Reply::json(R"({"error":{"message":"Incorrect API key"}})", 401),
       R"(API returned 401 Unauthorized: {"error":{"message":"Incorrect API key"}})"},
      {Reply::text("slow down", 429), "API returned 429 Too Many Requests: slow down"},
      {Reply::text("", 503), "API returned 503 Service Unavailable: "},
      {Reply::text("odd", 520), "API returned 520 <unknown status code>: odd"},
      {Reply::text(std::string("echo ") + kKey, 403),
       "API returned 403 Forbidden: echo [redacted]"},
  };
  for (const auto& c : cases) {
    // Without this the count below would include requests of earlier rows.
    ai_.http().clear_requests();
    ai_.set_models_reply(c.reply);
    logging::CaptureGuard logs;
    EXPECT_EQ(test_connection(config_), std::unexpected(c.error));
    EXPECT_EQ(ai_.model_requests().size(), 1u);  // never retried
    auto event = logs.find("AI connection test returned error");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->level, logging::Level::Warn);
    // "API returned " is 13 characters long, so this cuts out the part up to the first colon. In
    // the 429 row the colon is at 34, and 34 - 13 = 21 characters give "429 Too Many Requests".
    EXPECT_EQ(event->field("status"), c.error.substr(13, c.error.find(':') - 13));
  }
}

TEST_F(ConnectionTest, TransportFailures) {
  // A server that accepts the connection and never answers.
  ai_.set_models_reply(Reply::hanging());
  logging::CaptureGuard logs;
  // No answer is expected, so a short limit keeps the test quick without making it fragile.
  auto silent = test_connection(config_, 300ms);
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.error(), StartsWith("Connection failed: "));
  EXPECT_THAT(silent.error(), HasSubstr("timed out"));
  auto event = logs.find("AI connection test failed");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, logging::Level::Error);

  // A refused connection and unusable addresses share the prefix of the timeout above, so a caller
  // sees one form for all failures without a status.
  for (std::string base : {"http://127.0.0.1:" + std::to_string(testing::closed_port()),
                           std::string("not a url"), std::string("")}) {
    config_.api_base_url = base;
    auto result = test_connection(config_);
    ASSERT_FALSE(result) << base;
    EXPECT_THAT(result.error(), StartsWith("Connection failed: ")) << base;
  }
  // The guard has been active since the first call, so this covers each failure in the test.
  EXPECT_FALSE(logs.contains(kKey));
}

TEST_F(ConnectionTest, BodyFailuresAfterTheHead) {
  // A success needs no body; an error shows the part that could not be read as empty.
  {
    testing::BrokenBodyServer cut(testing::BrokenBodyServer::Mode::Truncated, 200);
    config_.api_base_url = cut.base_url();
    // The reply breaks off in its body, but the 200 in the head has already settled the result.
    EXPECT_EQ(test_connection(config_), std::string(kConnectionSuccess));
  }
  {
    testing::BrokenBodyServer cut(testing::BrokenBodyServer::Mode::Truncated, 401);
    config_.api_base_url = cut.base_url();
    EXPECT_EQ(test_connection(config_),
              std::unexpected(std::string("API returned 401 Unauthorized: ")));
    EXPECT_EQ(cut.requests(), 1);
  }
}

TEST_F(ConnectionTest, SameBaseAsChat) {
  // Queued for the chat call. The connection test runs first and must not use it up, which the
  // "pong" below confirms.
  ai_.push_content("pong");
  runtime::RecordingSleeper sleeper;
  ChatOptions options;
  options.sleeper = &sleeper;
  EXPECT_TRUE(test_connection(config_));
  EXPECT_EQ(chat_completion_with_retry(config_, make_chat_request(config_, "s", "ping", 0.7f),
                                       "brainstorm", nullptr, options),
            "pong");
  EXPECT_EQ(ai_.model_requests().size(), 1u);
  EXPECT_EQ(ai_.chat_count(), 1u);
}

}  // namespace
}  // namespace kavrel::ai
