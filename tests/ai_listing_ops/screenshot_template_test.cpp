/*
 * Runs generate_screenshot_template against the fake AI server. The operation returns the model's
 * JSON as text after removing code fences, and checks that it parses without rewriting it. A test
 * queues one reply per call, then compares the returned text or error, the recorded request and
 * the usage rows. Failures fall into three groups with different texts: no answer from the server,
 * a body that can't be decoded, and content that isn't valid JSON.
 */
#include "ai/screenshot_template.h"

#include "ai_listing_ops/listing_ops_test.h"
#include "json/json.h"

namespace kavrel::ai {
namespace {

using namespace std::chrono_literals;
using test::FakeAiServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::outcome;

// A reply body whose first choice holds `content` (a JSON value, e.g. a quoted string).
Reply reply_with(std::string_view content_json, std::string_view usage_json = "") {
  // The content is inserted as raw JSON rather than quoted here, so that a caller can also send
  // null. A plain text must bring its own quotes.
  std::string body = R"({"choices":[{"message":{"role":"assistant","content":)" +
                     std::string(content_json) + "}}]";
  // An empty argument leaves the member out, while "null" writes it as a JSON null. The usage test
  // needs both, because they are recorded differently.
  if (!usage_json.empty()) body += ",\"usage\":" + std::string(usage_json);
  body += "}";
  return Reply::json(body);
}

class TemplateTest : public testing::ListingOpsTest {
 protected:
  std::expected<std::string, std::string> run(std::string_view prompt = "A dark slide",
                                              db::Database* database = nullptr) {
    return generate_screenshot_template(config_, prompt, database, 5s);
  }
};

TEST_F(TemplateTest, RequestIsExact) {
  // Trailing slashes on the base address must not show up in the path checked below.
  config_.api_base_url = ai_.base_url() + "//";
  ai_.push_content(R"({"name": "Dark"})");
  // The blank after the colon survives, which shows that the text isn't parsed and written out
  // again.
  EXPECT_EQ(outcome(run("A dark slide with \"big\" title {0}\nand a phone")),
            R"(ok:{"name": "Dark"})");
  const auto call = only_call();
  EXPECT_EQ(call.request.method, "POST");
  EXPECT_EQ(call.request.path, "/v1/chat/completions");
  EXPECT_EQ(call.request.body, testing::golden("screenshot_template_request.json"));
  EXPECT_EQ(call.request.header("Content-Type"), "application/json");
  EXPECT_EQ(call.authorization(), "Bearer sk-test");
}

TEST_F(TemplateTest, NoAuthorizationWithoutAKey) {
  // An empty key counts as no key, so neither form sends an empty bearer header.
  for (std::optional<std::string> key :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    config_.api_key = key;
    ai_.push_content("{}");
    ASSERT_TRUE(run());
  }
  for (const auto& call : ai_.chat_calls()) EXPECT_EQ(call.authorization(), std::nullopt);
}

TEST_F(TemplateTest, ContentIsCleanedAndReturnedAsWritten) {
  struct Case {
    std::string content;
    std::string outcome;
  };
  // Blanks inside the JSON are kept, those around the fences are not. Repeated fences are removed
  // too, and arrays, numbers and strings are as valid as objects.
  const std::vector<Case> cases = {
      {"```json\n{ \"name\" : \"T\", \"elements\": [] }\n```",
       R"(ok:{ "name" : "T", "elements": [] })"},
      {"  ```\n[1, 2]\n```  ", "ok:[1, 2]"},
      {"```json```json\n42\n``````", "ok:42"},
      {"\"just a string\"", "ok:\"just a string\""},
  };
  for (const auto& c : cases) {
    ai_.push_content(c.content);
    EXPECT_EQ(outcome(run()), c.outcome) << c.content;
  }
}

TEST_F(TemplateTest, InvalidContent) {
  // The parser's own error for an empty text. Null content, an empty choices list and an error
  // reply without choices all end up here.
  const std::string empty_error = json::parse("").error();
  struct Case {
    Reply reply;
    std::string outcome;
  };
  std::vector<Case> cases;
  cases.push_back({FakeAiServer::completion("Here is your template: {\"name\": 1}"),
                   "err:AI returned invalid JSON: " +
                       json::parse("Here is your template: {\"name\": 1}").error()});
  cases.push_back({FakeAiServer::completion("{\"name\": \"cut"),
                   "err:AI returned invalid JSON: " + json::parse("{\"name\": \"cut").error()});
  cases.push_back({reply_with("null"), "err:AI returned invalid JSON: " + empty_error});
  cases.push_back(
      {Reply::json(R"({"choices":[]})"), "err:AI returned invalid JSON: " + empty_error});
  // The status is not looked at: an error reply without choices gives empty content.
  cases.push_back(
      {FakeAiServer::error(500, "down"), "err:AI returned invalid JSON: " + empty_error});
  cases.push_back({Reply::text("<html>502</html>", 502), "err:error decoding response body"});
  // An empty body is not the same as empty content: it fails one step earlier, when the reply
  // itself is decoded.
  cases.push_back({Reply::json(""), "err:error decoding response body"});
  for (auto& c : cases) {
    // The reply is moved out, so a case can't be sent twice. The number of cases is unaffected and
    // still serves for the count below.
    ai_.push(std::move(c.reply));
    EXPECT_EQ(outcome(run()), c.outcome);
  }
  // One request per call: nothing is retried.
  EXPECT_EQ(ai_.chat_count(), cases.size());
  EXPECT_EQ(sleeper_.count(), 0u);
}

TEST_F(TemplateTest, UsageIsRecordedWhenTheReplyHasIt) {
  db::Database* db = database();
  ai_.push(reply_with(R"("{}")", R"({"prompt_tokens":5,"total_tokens":12})"));
  ai_.push(reply_with(R"("{}")"));  // no usage: no row
  ai_.push(reply_with(R"("{}")", "null"));
  // A negative number, a fraction and a string are each recorded as 0, and the row is still
  // written.
  ai_.push(
      reply_with(R"("{}")", R"({"prompt_tokens":-1,"completion_tokens":2.5,"total_tokens":"7"})"));
  ai_.push(reply_with(R"("{}")", R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":3})"));
  // Recorded even when the content is then rejected.
  ai_.push(
      reply_with(R"("not json")", R"({"prompt_tokens":4,"completion_tokens":4,"total_tokens":8})"));
  // Replies are consumed in the order they were queued: these five calls take the valid ones, and
  // the next takes the rejected content.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(run("p", db));
  ASSERT_FALSE(run("p", db));
  config_.model_name = "other-model";
  // One more than a 32-bit unsigned number can hold. The row below shows it capped at 4294967295
  // instead of wrapping to 0.
  ai_.push(reply_with(R"("{}")",
                      R"({"prompt_tokens":4294967296,"completion_tokens":0,"total_tokens":9})"));
  ASSERT_TRUE(run("p", db));
  // Seven calls give six rows, since one reply had no usage member. In the first row the missing
  // completion count is 0 and the total stays 12 as reported; it isn't recomputed from the parts.
  EXPECT_THAT(
      usage_rows(),
      ElementsAre(testing::UsageRow{"screenshot_template", 5, 0, 12, "test-model"},
                  testing::UsageRow{"screenshot_template", 0, 0, 0, "test-model"},
                  testing::UsageRow{"screenshot_template", 0, 0, 0, "test-model"},
                  testing::UsageRow{"screenshot_template", 1, 2, 3, "test-model"},
                  testing::UsageRow{"screenshot_template", 4, 4, 8, "test-model"},
                  testing::UsageRow{"screenshot_template", 4294967295, 0, 9, "other-model"}));
}

TEST_F(TemplateTest, TransportFailuresGiveTheClientText) {
  ai_.push(Reply::hanging());
  // The short limit keeps the test quick, because the server never answers this request.
  auto silent = generate_screenshot_template(config_, "p", nullptr, 300ms);
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.error(), HasSubstr("timed out"));

  config_.api_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  // A refused connection must be distinguishable from a reply with bad content, whose text starts
  // this way.
  EXPECT_THAT(refused.error(), ::testing::Not(::testing::StartsWith("AI returned")));
  EXPECT_THAT(op_logs(), IsEmpty());
}

}  // namespace
}  // namespace kavrel::ai
