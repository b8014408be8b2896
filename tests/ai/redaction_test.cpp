// The AI key never shows in what the program prints or logs, in whatever form a reply echoes
// it: as it is, JSON-escaped, or percent-encoded; and a long reply body is quoted by its start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ai/brainstorm.h"
#include "ai/client.h"
#include "ai/connection.h"
#include "ai/endpoint.h"
#include "logging/capture.h"
#include "support/fake_ai_server.h"
#include "support/fakes.h"

namespace kavrel::ai {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kKey = "sk-x/y+z\"q";

AIConfig config_with_key(std::string key) {
  AIConfig config;
  config.api_key = std::move(key);
  return config;
}

TEST(Redaction, MasksTheKeyInEveryFormARepliesUses) {
  const AIConfig config = config_with_key(kKey);
  struct Case {
    std::string text;
    std::string masked;
  };
  const Case cases[] = {
      {"key sk-x/y+z\"q here", "key [redacted] here"},
      {R"({"error":"bad key sk-x\/y+z\"q"})", R"({"error":"bad key [redacted]"})"},
      {R"(bad key sk-x\u002Fy\u002bz\u0022q)", "bad key [redacted]"},
      {R"("{\"key\":\"sk-x\\\/y+z\\\"q\"}")", R"("{\"key\":\"[redacted]\"}")"},  // JSON in JSON
      {"/v1?key=sk-x%2Fy%2Bz%22q&a=1", "/v1?key=[redacted]&a=1"},
      {"/v1?key=sk-x%2fy%2bz%22q", "/v1?key=[redacted]"},
      {"%73%6B%2D%78%2F%79%2B%7A%22%71", "[redacted]"},  // every byte encoded
      {"twice: sk-x/y+z\"q sk-x\\/y+z\\\"q.", "twice: [redacted] [redacted]."},
      // Near misses stay.
      {"sk-x/y+z", "sk-x/y+z"},
      {"sk-x%2Gy", "sk-x%2Gy"},
      {"sk-x\\u002Gy", "sk-x\\u002Gy"},
      {"trailing backslash \\", "trailing backslash \\"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::without_key(c.text, config), c.masked) << c.text;

  // Without a key nothing changes.
  EXPECT_EQ(detail::without_key("sk-x/y", AIConfig{}), "sk-x/y");
  // A key with characters beyond ASCII, escaped as UTF-16 units.
  EXPECT_EQ(detail::without_key(R"(k\u00e9y and k\u00C9y)", config_with_key("k\xC3\xA9y")),
            "[redacted] and k\\u00C9y");
}

TEST(Redaction, ErrorBodiesAreQuotedByTheirStartWithTheKeyMasked) {
  const AIConfig config = config_with_key(kKey);
  EXPECT_EQ(detail::body_for_error("short \xFF body", config), "short \xEF\xBF\xBD body");

  // A key that straddles the end of the excerpt is masked before the cut.
  const std::string escaped_key = "sk-x\\/y+z\\\"q";
  const std::string body =
      std::string(net::kExcerptBytes - 4, 'a') + escaped_key + std::string(10 * 1024 * 1024, 'b');
  const std::string quoted = detail::body_for_error(body, config);
  EXPECT_EQ(quoted, std::string(net::kExcerptBytes - 4, 'a') + "[red… (" +
                        std::to_string(body.size()) + " bytes)");
  EXPECT_THAT(quoted, Not(HasSubstr("sk-x")));
}

// End to end: a server that echoes the key escaped in a long error body.
TEST(Redaction, ChatAndConnectionErrorsNeverShowTheKey) {
  test::FakeAiServer ai;
  AIConfig config = config_with_key(kKey);
  config.api_base_url = ai.base_url();
  config.model_name = "m";
  const std::string body = R"({"error":{"message":"Incorrect API key provided: sk-x\/y+z\"q )" +
                           std::string(10 * 1024 * 1024, '.') + R"("}})";
  ai.push(Reply::json(body, 401));
  ai.set_models_reply(Reply::json(body, 401));

  logging::CaptureGuard logs;
  test::RecordingSleeper sleeper;
  ChatCompletionRequest request;
  request.model = "m";
  auto chat = chat_completion_with_retry(config, request, "brainstorm", nullptr,
                                         {.timeout = 10s, .sleeper = &sleeper});
  ASSERT_FALSE(chat);
  EXPECT_THAT(chat.error(), HasSubstr("Incorrect API key provided: [redacted] ...."));
  EXPECT_THAT(chat.error(), HasSubstr("(" + std::to_string(body.size()) + " bytes)"));
  EXPECT_LT(chat.error().size(), 500u);

  auto connection = test_connection(config, 10s);
  ASSERT_FALSE(connection);
  EXPECT_THAT(connection.error(), HasSubstr("Incorrect API key provided: [redacted] ...."));
  EXPECT_LT(connection.error().size(), 500u);
  EXPECT_FALSE(logs.contains("sk-x"));
}

// A 200 reply whose content echoes the key (a proxy that reflects the request, a model told
// to repeat it) is dropped whole: none of it becomes keywords, rows or log lines.
TEST(Redaction, AReplyThatEchoesTheKeyIsDropped) {
  test::FakeAiServer ai;
  AIConfig config = config_with_key(kKey);
  config.api_base_url = ai.base_url();
  config.model_name = "m";
  test::RecordingSleeper sleeper;
  const ChatOptions options{.timeout = 10s, .sleeper = &sleeper};
  ChatCompletionRequest request;
  request.model = "m";

  for (std::string content :
       {std::string(R"(["budget app", "sk-x/y+z\"q", "expense tracker"])"),
        std::string("Authorization: Bearer sk-x/y+z\"q"), std::string("key sk-x%2Fy%2Bz%22q")}) {
    logging::CaptureGuard logs;
    ai.push(test::FakeAiServer::completion(content));
    auto chat = chat_completion_with_retry(config, request, "brainstorm", nullptr, options);
    ASSERT_FALSE(chat) << content;
    EXPECT_EQ(chat.error(), detail::kEchoedKeyError);
    EXPECT_TRUE(logs.contains("AI reply contained the API key, discarded"));
    EXPECT_FALSE(logs.contains("sk-x"));
  }

  logging::CaptureGuard logs;
  ai.push(test::FakeAiServer::completion(R"(["budget app", "sk-x/y+z\"q", "expense tracker"])"));
  auto keywords = brainstorm_keywords("budget", "en", config, nullptr, options);
  ASSERT_FALSE(keywords);
  EXPECT_EQ(keywords.error(), detail::kEchoedKeyError);
  EXPECT_FALSE(logs.contains("sk-x"));
  EXPECT_EQ(ai.chat_count(), 4u);  // no retry: the same server would echo again

  // A near miss stays, and so does a placeholder key that ordinary words contain.
  ai.push(test::FakeAiServer::completion(R"(["sk-x/y+z"])"));
  EXPECT_TRUE(chat_completion_with_retry(config, request, "brainstorm", nullptr, options));
  AIConfig placeholder = config;
  placeholder.api_key = "none";
  ai.push(test::FakeAiServer::completion("second to none"));
  auto text = chat_completion_with_retry(placeholder, request, "listing", nullptr, options);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "second to none");
}

}  // namespace
}  // namespace kavrel::ai
