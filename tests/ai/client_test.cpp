/*
 * Runs the chat client against a fake AI server and checks the bytes it sends, how it retries and
 * waits, how it decodes replies, what it logs and what it stores about token usage. A typical test
 * queues replies on the server, calls the client through the fixture, then compares the result
 * with the recorded requests, sleeps, log events or database rows. Queued replies are used up in
 * order, one per attempt, and a fallback answers once the queue is empty, so replies have to be
 * queued before the call. Two parameterised tables hold the bulk of the retry and decoding cases,
 * and a few plain tests check helper functions without a server.
 */
#include "ai/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_test_env.h"
#include "db/database.h"
#include "logging/capture.h"
#include "support/ai/ai_fixtures.h"
#include "support/fake_ai_server.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

namespace kavrel::ai {
namespace {

using namespace std::chrono_literals;
using test::FakeAiServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::outcome;
using ::testing::StartsWith;
using testing::UsageRow;

using Waits = std::vector<runtime::Duration>;

// Sent as the bearer token and also searched for in logs and error texts, so it must be a string
// that would not turn up there by chance.
constexpr const char* kKey = "sk-test-secret-0123456789";

// Shared fixture: each test gets its own server, sleeper, configuration and data directory, so
// queued replies and recorded sleeps can't leak from one test into the next. Tests change config_,
// options_ or request_ before they use call().
class ChatTest : public ::testing::Test {
 protected:
  ChatTest() {
    config_.api_base_url = ai_.base_url();
    config_.api_key = kKey;
    config_.model_name = "test-model";
    // A generous limit, so that tests which aren't about time don't fail on a slow machine. The
    // timeout tests set options_.timeout themselves.
    options_.timeout = test::kRoomyLimit;
    // The client keeps its waits in this object, which is where the tests read them back. The
    // pointer stays valid during a test because both are members of the same fixture.
    options_.sleeper = &sleeper_;
  }

  // Reads config_, request_ and options_ at the time of the call, so a test can change them
  // between two calls. With the default null database no usage is stored.
  std::expected<std::string, std::string> call(std::string_view operation = "brainstorm",
                                               db::Database* database = nullptr) {
    return chat_completion_with_retry(config_, request_, operation, database, options_);
  }

  // Opens the database on first use and returns the same one afterwards, so tests that don't need
  // storage never create it. The file lives in data_dir_, which is declared earlier and therefore
  // outlives the open database.
  db::Database& database() {
    if (!db_) {
      auto opened = db::Database::init(data_dir_.path());
      EXPECT_TRUE(opened.has_value());
      db_.emplace(std::move(*opened));
    }
    return *db_;
  }
  // Reads the rows from the database file by path rather than through db_, so it sees what was
  // really written. The database has to have been opened before, or there is no table to read.
  std::vector<UsageRow> usage_rows() {
    return testing::usage_rows(data_dir_.path() / db::kDatabaseFileName);
  }

  // Declared first, so it is in place before the server and the client settings are built and is
  // undone after they are gone.
  testing::NoProxyEnv env_;
  FakeAiServer ai_;
  runtime::RecordingSleeper sleeper_;
  AIConfig config_;
  ChatOptions options_;
  // The model name, 0.7 and 1000 written here reappear in the exact body that
  // SendsPostWithHeadersAndCompactBody expects, so a change here needs one there.
  ChatCompletionRequest request_ = make_chat_request(
      AIConfig{"", std::nullopt, "test-model"}, "You are helpful.", "List keywords.", 0.7f, 1000);
  test::TempDir data_dir_;
  std::optional<db::Database> db_;
};

// ---- request ------------------------------------------------------------------------

TEST_F(ChatTest, SendsPostWithHeadersAndCompactBody) {
  // The three extra slashes have to vanish: the request path below is still /v1/chat/completions.
  config_.api_base_url = ai_.base_url() + "///";
  ai_.push_content("ok");
  ASSERT_EQ(call(), "ok");

  auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& r = calls[0].request;
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/chat/completions");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kKey);
  // Compared as raw text and not as parsed JSON, so member order, the absence of spaces and the
  // form of the number 0.7 are all fixed by this check.
  EXPECT_EQ(r.body,
            R"({"model":"test-model","messages":[{"role":"system","content":"You are helpful."},)"
            R"({"role":"user","content":"List keywords."}],"temperature":0.7,"max_tokens":1000})");
}

TEST_F(ChatTest, NoKeyNoHeaderAndNoMaxTokensWhenAbsent) {
  request_.max_tokens.reset();
  request_.temperature = 0.3f;
  // Both key values in this list must lead to a request without an Authorization header.
  for (std::optional<std::string> key :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    config_.api_key = key;
    // No reply is queued here, so the "ok" comes from the server's fallback.
    ASSERT_EQ(call(), "ok");
  }
  auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.authorization(), std::nullopt);
    EXPECT_FALSE(c.body.contains("max_tokens"));
    // The closing brace is part of the searched text: it shows that temperature is the last member
    // and that no max_tokens, not even a null one, follows it.
    EXPECT_THAT(c.request.body, HasSubstr(R"("temperature":0.3})"));
  }
}

// Checks the serialised text directly. A float such as 0.7f widened to double would print as
// 0.699999988..., so the number has to be written in the shortest form that still identifies the
// float. 1.0f keeps its fraction and becomes 1.0, not 1.
TEST(RequestBody, ShortestFloatFormAndEscaping) {
  const std::vector<std::pair<float, std::string>> temps = {
      {0.7f, "0.7"}, {0.3f, "0.3"}, {0.5f, "0.5"}, {0.8f, "0.8"}, {0.4f, "0.4"}, {1.0f, "1.0"}};
  for (const auto& [t, written] : temps) {
    ChatCompletionRequest r{"m", {}, t, std::nullopt};
    EXPECT_EQ(request_body(r), R"({"model":"m","messages":[],"temperature":)" + written + "}");
  }
  ChatCompletionRequest r{"m", {{"user", "é \"q\" \\ \n\t\x01 日本"}}, 0.5f, 7};
  EXPECT_EQ(request_body(r),
            R"({"model":"m","messages":[{"role":"user","content":"é \"q\" \\ \n\t\u0001 日本"}],)"
            R"("temperature":0.5,"max_tokens":7})");
}

// Slashes are cut from the end of the base only. The path brings its own leading slash, so exactly
// one remains between the two, whether the base ended with none, one or three.
TEST(EndpointUrl, TrailingSlashesRemoved) {
  EXPECT_EQ(endpoint_url("http://h:1/v1", "/chat/completions"), "http://h:1/v1/chat/completions");
  EXPECT_EQ(endpoint_url("http://h:1/v1///", "/chat/completions"),
            "http://h:1/v1/chat/completions");
  EXPECT_EQ(endpoint_url("http://h:1/", "/models"), "http://h:1/models");
}

TEST_F(ChatTest, EveryAttemptSendsTheSameBytes) {
  // The 503 is there to force a second attempt, whose body and key header are then compared with
  // the first.
  ai_.push(Reply::json("busy", 503));
  ai_.push_content("fine");
  ASSERT_EQ(call(), "fine");
  auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].request.body, calls[1].request.body);
  EXPECT_EQ(calls[0].request.header("Authorization"), calls[1].request.header("Authorization"));
}

// ---- retries and waits ---------------------------------------------------------------

struct RetryCase {
  // Also becomes the suffix of the test's name, so it must be unique within the table and hold
  // only letters, digits and underscores.
  const char* name;
  // Served in this order, one for each attempt. A list shorter than the number of attempts would
  // let the fallback answer and change the outcome.
  std::vector<Reply> replies;
  // All sleeps of the call in order: waits asked for by a 429 and the backoff before a new attempt
  // are separate entries.
  Waits waits;
  std::string result;  // "ok:<content>" or "err:<text>"
  // Requests that reached the server, the first one included.
  std::size_t attempts;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name when a test
// fails, instead of a dump of the struct's bytes.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

// Builds a 429 reply. With nullopt the Retry-After header is left out altogether, which is a
// different case from a header whose value can't be parsed.
Reply rate_limited(std::optional<std::string> retry_after) {
  Reply r = Reply::json(R"({"error":{"message":"slow down"}})", 429);
  if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
  return r;
}

class RetryTable : public ChatTest, public ::testing::WithParamInterface<RetryCase> {};

// One body serves the whole table. outcome() folds value and error into a single string with an
// "ok:" or "err:" prefix, so each row needs just one expected text.
TEST_P(RetryTable, WaitsAndOutcome) {
  for (const auto& r : GetParam().replies) ai_.push(r);
  EXPECT_EQ(outcome(call("brainstorm")), GetParam().result);
  EXPECT_EQ(sleeper_.sleeps(), GetParam().waits);
  EXPECT_EQ(ai_.chat_count(), GetParam().attempts);
}

// Prefix of the error once a retryable failure has used up the attempts. The 3 counts attempts:
// three requests go out, with two backoffs between them. Errors that end the call at once don't
// carry this prefix, so its absence also tells that no retries were exhausted.
const std::string kFinal = "brainstorm failed after 3 retries: ";

// Backoff is 1s before the second attempt and 2s before the third. A 429 adds its own wait first,
// and does so even after the last attempt. Three 429s without a header thus give 2, 1, 2, 2, 2:
// default wait, backoff, default wait, backoff, default wait. For "3", a 502 and "+4" the list is
// 3, 1, 2, 4, as the 502 adds no wait of its own. A 4xx other than 429 ends the call, also when it
// follows a 503, and a 200 that isn't JSON isn't retried either.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryTable,
    ::testing::Values(
        RetryCase{"first_try", {FakeAiServer::completion("  hi\n")}, {}, "ok:hi", 1},
        RetryCase{
            "two_503_then_ok",
            {Reply::json("busy", 503), Reply::json("busy", 503), FakeAiServer::completion("x")},
            {1s, 2s},
            "ok:x",
            3},
        RetryCase{"three_500",
                  {Reply::text("boom", 500), Reply::text("boom", 500), Reply::text("boom", 500)},
                  {1s, 2s},
                  "err:" + kFinal + "Server error 500 Internal Server Error: boom",
                  3},
        RetryCase{"unknown_5xx_phrase",
                  {Reply::text("odd", 599), Reply::text("odd", 599), Reply::text("odd", 599)},
                  {1s, 2s},
                  "err:" + kFinal + "Server error 599 <unknown status code>: odd",
                  3},
        RetryCase{"429_retry_after_5",
                  {rate_limited("5"), FakeAiServer::completion("y")},
                  {5s, 1s},
                  "ok:y",
                  2},
        RetryCase{
            "429_three_times_no_header",
            {rate_limited(std::nullopt), rate_limited(std::nullopt), rate_limited(std::nullopt)},
            {2s, 1s, 2s, 2s, 2s},
            "err:" + kFinal + "Rate limited (429), retry after 2s",
            3},
        RetryCase{"429_then_500_then_429",
                  {rate_limited("3"), Reply::text("e", 502), rate_limited("+4")},
                  {3s, 1s, 2s, 4s},
                  "err:" + kFinal + "Rate limited (429), retry after 4s",
                  3},
        RetryCase{"401_not_retried",
                  {Reply::text("bad key", 401)},
                  {},
                  "err:AI API returned 401 Unauthorized: bad key",
                  1},
        RetryCase{"503_then_400",
                  {Reply::text("busy", 503), Reply::json(R"({"error":"bad"})", 400)},
                  {1s},
                  R"(err:AI API returned 400 Bad Request: {"error":"bad"})",
                  2},
        RetryCase{"unknown_4xx_phrase",
                  {Reply::text("", 499)},
                  {},
                  "err:AI API returned 499 <unknown status code>: ",
                  1},
        RetryCase{"html_error_page",
                  {Reply::html("<html><body>Bad gateway</body></html>", 404)},
                  {},
                  "err:AI API returned 404 Not Found: <html><body>Bad gateway</body></html>",
                  1},
        RetryCase{"html_page_with_200",
                  {Reply::html("<html><body>Welcome</body></html>", 200)},
                  {},
                  "err:Failed to parse AI response JSON: error decoding response body",
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one Retry-After value through a whole call. The wait is capped, while the log keeps the
// number as parsed: "86400" sleeps 60s but is logged as 86400. Digits too many for 64 bits are
// logged as the largest unsigned value and still sleep 60s. Text that isn't a plain number, an
// HTTP date included, falls back to 2s.
TEST_F(ChatTest, RetryAfterValues) {
  struct Case {
    std::optional<std::string> header;
    runtime::Duration wait;
    // Expected retry_after field of the log event, which is the value before the cap.
    std::string text;
  };
  const std::vector<Case> cases = {
      {"5", 5s, "5"},          {"0", 0s, "0"},
      {"+3", 3s, "3"},         {"007", 7s, "7"},
      {"60", 60s, "60"},       {"61", 60s, "61"},  // a longer wait is cut to a minute
      {"86400", 60s, "86400"}, {"99999999999999999999999999", 60s, "18446744073709551615"},
      {"soon", 2s, "2"},       {"Wed, 21 Oct 2026 07:28:00 GMT", 2s, "2"},
      {"-1", 2s, "2"},         {"1.5", 2s, "2"},
      {"", 2s, "2"},           {"+", 2s, "2"},
      {std::nullopt, 2s, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(missing)"));
    // The fixture is shared by all rows, so sleeps of the previous row have to be dropped before
    // comparing.
    sleeper_.clear();
    ai_.push(rate_limited(c.header));
    ai_.push_content("done");
    // Created anew for each row, so that find() below can't return the event of an earlier one.
    logging::CaptureGuard logs;
    ASSERT_EQ(call(), "done");
    // The second entry is the normal backoff, which is added to the wait the server asked for and
    // not replaced by it. A Retry-After of 0 gives 0s and then 1s.
    ASSERT_EQ(sleeper_.sleeps(), (Waits{c.wait, 1s}));
    auto event = logs.find("Rate limited by API");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->field("retry_after"), c.text);
  }
}

// The accepted form is an optional single plus sign followed by ASCII digits and nothing else.
// 18446744073709551615 is the largest 64-bit unsigned value; one more stays at that value instead
// of wrapping to 0 or being rejected.
TEST(ParseRetryAfter, Forms) {
  EXPECT_EQ(parse_retry_after("12"), 12u);
  EXPECT_EQ(parse_retry_after("+0"), 0u);
  EXPECT_EQ(parse_retry_after("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(parse_retry_after("18446744073709551616"), 18446744073709551615u);
  // Spaces or a tab around the digits are refused, as are a second sign, exponents, hex and digits
  // from other scripts. The last entry is an Arabic-Indic one.
  for (std::string_view bad : {"", "+", "-1", "1e3", " 1", "1 ", "0x10", "1\t", "++1", "١"}) {
    EXPECT_EQ(parse_retry_after(bad), std::nullopt) << bad;
  }
}

// ---- replies ---------------------------------------------------------------------------

struct ReplyCase {
  // Used as the test name suffix, with the same limits as in RetryCase.
  const char* name;
  std::string body;
  std::string result;  // "ok:<content>" or "err:<text>"
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTable : public ChatTest, public ::testing::WithParamInterface<ReplyCase> {};

// Sends one body and expects one request and no sleep whatever the result, since asking again for
// an answer that arrived but can't be used would spend tokens twice.
TEST_P(ReplyTable, Decoding) {
  ai_.push(Reply::json(GetParam().body));
  EXPECT_EQ(outcome(call()), GetParam().result);
  EXPECT_EQ(ai_.chat_count(), 1u);  // nothing here is retried
  EXPECT_THAT(sleeper_.sleeps(), IsEmpty());
}

// Starts with the "err:" that outcome() adds. BrokenBodies cuts these four characters off to get
// the bare error text.
const std::string kUndecodable =
    "err:Failed to parse AI response JSON: error decoding response body";
// A member without surrounding braces, meant to be pasted into an object. Its counts 1, 2, 3 are
// the row expected in UsageRules.
const std::string kUsage = R"("usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3})";

// The whole reply is decoded before the choices are looked at, so a bad usage object gives the
// decoding error even where choices is empty. Counts must be integers that fit 32 unsigned bits:
// -1, 1.5, 1.0 and 4294967296, which is 2 to the power of 32, all fail. Repeated known keys and
// text after the value fail too, while unknown keys are skipped. Trimming covers Unicode spaces
// such as U+3000 and U+00A0. The 100000 open brackets must end in an ordinary error and not
// exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTable,
    ::testing::Values(
        ReplyCase{"minimal", R"({"choices":[{"message":{"content":"a"}}]})", "ok:a"},
        ReplyCase{"trimmed_unicode_space",
                  "{\"choices\":[{\"message\":{\"content\":\"\\n  \\u3000hi there\\u00a0\\n \"}}]}",
                  "ok:hi there"},
        ReplyCase{"first_choice_only",
                  R"({"choices":[{"message":{"content":"1"}},{"message":{"content":"2"}}]})",
                  "ok:1"},
        ReplyCase{"usage_null", R"({"choices":[{"message":{"content":"a"}}],"usage":null})",
                  "ok:a"},
        ReplyCase{"unknown_keys_ignored",
                  R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"a",)"
                  R"("refusal":null,"x":{"y":[1,2]}},"logprobs":null}],"extra":[true]})",
                  "ok:a"},
        ReplyCase{"leading_and_trailing_space", " \n{\"choices\":[]}\r\n\t ",
                  "err:AI returned no choices"},
        ReplyCase{"no_choices", R"({"choices":[]})", "err:AI returned no choices"},
        ReplyCase{"choices_missing", R"({"usage":null})", kUndecodable},
        ReplyCase{"content_null", R"({"choices":[{"message":{"content":null}}]})", kUndecodable},
        ReplyCase{"content_number", R"({"choices":[{"message":{"content":5}}]})", kUndecodable},
        ReplyCase{"message_missing", R"({"choices":[{"text":"a"}]})", kUndecodable},
        ReplyCase{"usage_missing_count",
                  R"({"choices":[],"usage":{"prompt_tokens":1,"total_tokens":3}})", kUndecodable},
        ReplyCase{
            "usage_negative",
            R"({"choices":[],"usage":{"prompt_tokens":-1,"completion_tokens":2,"total_tokens":3}})",
            kUndecodable},
        ReplyCase{
            "usage_fractional",
            R"({"choices":[],"usage":{"prompt_tokens":1.5,"completion_tokens":2,"total_tokens":3}})",
            kUndecodable},
        ReplyCase{
            "usage_whole_real",
            R"({"choices":[],"usage":{"prompt_tokens":1.0,"completion_tokens":2,"total_tokens":3}})",
            kUndecodable},
        ReplyCase{
            "usage_too_large",
            R"({"choices":[],"usage":{"prompt_tokens":4294967296,"completion_tokens":2,"total_tokens":3}})",
            kUndecodable},
        ReplyCase{"usage_not_object", R"({"choices":[],"usage":"many"})", kUndecodable},
        ReplyCase{"duplicate_choices", R"({"choices":[{"message":{"content":"a"}}],"choices":[]})",
                  kUndecodable},
        ReplyCase{"duplicate_content", R"({"choices":[{"message":{"content":"a","content":"b"}}]})",
                  kUndecodable},
        ReplyCase{"trailing_text", R"({"choices":[{"message":{"content":"a"}}]} extra)",
                  kUndecodable},
        ReplyCase{"two_values", R"({"choices":[]}{"choices":[]})", kUndecodable},
        ReplyCase{"empty_body", "", kUndecodable},
        ReplyCase{"not_json", "Internal gateway says hi", kUndecodable},
        ReplyCase{"array", "[]", kUndecodable},
        ReplyCase{"invalid_utf8", "{\"choices\":[{\"message\":{\"content\":\"\xff\"}}]}",
                  kUndecodable},
        ReplyCase{"deep_nesting", std::string(100000, '['), kUndecodable}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- usage ------------------------------------------------------------------------------

TEST_F(ChatTest, UsageRecordedOnceAfterRetries) {
  // The two failed attempts must not leave rows behind; the successful third one writes a single
  // row.
  ai_.push(Reply::json("busy", 503));
  ai_.push(Reply::json("busy", 503));
  ai_.push_content("x", test::AiUsage{120, 30, 150});
  // Differs from config_.model_name on purpose: the stored row must name the model of the request
  // that was sent.
  request_.model = "model-of-request";
  ASSERT_EQ(call("listing", &database()), "x");
  EXPECT_THAT(usage_rows(), ElementsAre(UsageRow{"listing", 120, 30, 150, "model-of-request"}));
}

TEST_F(ChatTest, UsageRules) {
  // Creates the file and its table, so that the empty result further down means that no row was
  // written.
  database();
  // No usage member: nothing recorded, zeros logged.
  ai_.push_content("a", std::nullopt);
  logging::CaptureGuard logs;
  ASSERT_EQ(call("translate", &database()), "a");
  auto event = logs.find("AI token usage");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, logging::Level::Info);
  EXPECT_EQ(event->field("prompt_tokens"), "0");
  EXPECT_EQ(event->field("completion_tokens"), "0");
  EXPECT_EQ(event->field("total_tokens"), "0");
  // A zero total is not recorded either.
  ai_.push_content("b", test::AiUsage{5, 0, 0});
  // The total alone decides: 5 prompt tokens with a total of 0 are not stored.
  ASSERT_EQ(call("translate", &database()), "b");
  // Without a database nothing is recorded.
  ai_.push_content("c", test::AiUsage{1, 1, 2});
  ASSERT_EQ(call("translate", nullptr), "c");
  EXPECT_THAT(usage_rows(), IsEmpty());
  // No choices: the usage still counts.
  ai_.push(Reply::json(R"({"choices":[],)" + kUsage + "}"));
  // The call fails, yet its row is written, because the server has counted those tokens. It is
  // also the first row in the table, which shows that the three calls before it left none.
  ASSERT_EQ(call("summarize_reviews", &database()), std::unexpected("AI returned no choices"));
  EXPECT_THAT(usage_rows(), ElementsAre(UsageRow{"summarize_reviews", 1, 2, 3, "test-model"}));
}

// Usage logging is a side task: a failed insert must not cost the caller the answer that has
// already arrived.
TEST_F(ChatTest, FailedUsageInsertIsIgnored) {
  database();
  {
    // A second connection removes the table behind the client's back, so the next insert fails.
    // The database has to be open by then, as opening it is what creates the table, and this
    // handle is closed before the call so that it can't hold a lock.
    sqlite3* side = nullptr;
    ASSERT_EQ(sqlite3_open((data_dir_.path() / db::kDatabaseFileName).c_str(), &side), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(side, "DROP TABLE ai_usage_log", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(side);
  }
  ai_.push_content("still fine", test::AiUsage{1, 1, 2});
  logging::CaptureGuard logs;
  EXPECT_EQ(call("brainstorm", &database()), "still fine");
  // With the insert failing, nothing above Info may appear under this target.
  for (const auto& e : logs.events_of("kavrel::ai")) {
    EXPECT_EQ(e.level, logging::Level::Info) << e.text();
  }
}

// Calls log_usage directly to show that the zero-total rule lives in that function and holds for
// any caller, not just for the chat call.
TEST_F(ChatTest, LogUsageSkipsZeroTotal) {
  log_usage(database(), "keywords", TokenUsage{0, 0, 0}, "m");
  log_usage(database(), "keywords", TokenUsage{4, 5, 9}, "m");
  EXPECT_THAT(usage_rows(), ElementsAre(UsageRow{"keywords", 4, 5, 9, "m"}));
}

// ---- log events and the key ---------------------------------------------------------------

TEST_F(ChatTest, LogEventsOfARetriedCall) {
  // Three replies give one call that passes through a 429, a 503 and a success, so the events of
  // each path appear in one ordered list.
  ai_.push(rate_limited("1"));
  ai_.push(Reply::text("busy", 503));
  ai_.push_content("z", test::AiUsage{7, 8, 15});
  logging::CaptureGuard logs;
  ASSERT_EQ(call("keywords"), "z");

  std::vector<std::string> texts;
  for (const auto& e : logs.events_of("kavrel::ai")) texts.emplace_back(e.text());
  // Attempts count from 0. A failure event names the attempt that failed, while a retry event
  // names the one about to start, so the 429 of attempt 0 is followed by a retry with attempt=1.
  // Field order and the padding before the level are part of the compared text.
  EXPECT_THAT(
      texts,
      ElementsAre(
          " WARN kavrel::ai: Rate limited by API attempt=0 retry_after=1 operation=\"keywords\"",
          " WARN kavrel::ai: Retrying AI request attempt=1 backoff_ms=1000 operation=\"keywords\"",
          " WARN kavrel::ai: Retryable server error attempt=1 status=503 Service Unavailable "
          "operation=\"keywords\"",
          " WARN kavrel::ai: Retrying AI request attempt=2 backoff_ms=2000 operation=\"keywords\"",
          " INFO kavrel::ai: AI token usage operation=\"keywords\" prompt_tokens=7 "
          "completion_tokens=8 total_tokens=15"));
}

TEST_F(ChatTest, NonRetryableStatusLogsError) {
  // A single 403 ends the call. The event is an Error here, whereas failures that will be retried
  // are logged as warnings.
  ai_.push(Reply::text("no", 403));
  logging::CaptureGuard logs;
  ASSERT_EQ(call("keywords"), std::unexpected("AI API returned 403 Forbidden: no"));
  auto event = logs.find("AI API returned error");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, logging::Level::Error);
  EXPECT_EQ(event->field("status"), "403 Forbidden");
}

TEST_F(ChatTest, KeyNeverInLogsOrErrors) {
  // A server that echoes the key back in its error bodies.
  ai_.push(Reply::text(std::string("key ") + kKey + " is busy", 503));
  // The 503 before it is retried, so its body can show up in the logs only; this 401 ends the call
  // and its body becomes the returned error. Both paths have to replace the key.
  ai_.push(Reply::text(std::string("bad key ") + kKey, 401));
  logging::CaptureGuard logs;
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "AI API returned 401 Unauthorized: bad key [redacted]");
  EXPECT_FALSE(logs.contains(kKey));

  // Transport failures too.
  config_.api_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  result = call();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), Not(HasSubstr(kKey)));
  // A key that can't go into a header (a pasted line break) fails without showing it.
  config_.api_key = std::string(kKey) + "\n";
  // Back to the live server, so that the failure below comes from the key and not from the closed
  // port.
  config_.api_base_url = ai_.base_url();
  result = call();
  ASSERT_FALSE(result);
  // The error lacks the "failed after 3 retries" prefix: a request that can't be built would fail
  // the same way each time, so it isn't tried again.
  EXPECT_THAT(result.error(), StartsWith("HTTP request failed: "));
  EXPECT_THAT(result.error(), Not(HasSubstr(kKey)));
  EXPECT_FALSE(logs.contains(kKey));
}

// ---- transport ----------------------------------------------------------------------------

TEST_F(ChatTest, ClosedPortIsRetriedThenFails) {
  // Nothing listens on this port, so connecting is refused at once and the test needs no timeout.
  config_.api_base_url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/v1";
  logging::CaptureGuard logs;
  auto result = call("brainstorm");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith(kFinal + "HTTP request failed: "));
  // The same backoff as for server errors. The third failure is followed by no sleep.
  EXPECT_EQ(sleeper_.sleeps(), (Waits{1s, 2s}));
  auto events = logs.events_of("kavrel::ai");
  std::size_t network = 0;
  // Adds 1 for each matching event, because a bool converts to 0 or 1. The last attempt logs its
  // failure too, hence three.
  for (const auto& e : events) network += e.message == "Retryable network error";
  EXPECT_EQ(network, 3u);
}

TEST_F(ChatTest, SilentServerTimesOutBeforeHeadAndIsRetried) {
  // The answer of the third attempt comes under the same limit as the two silences, so the
  // limit leaves a busy machine room for it.
  options_.timeout = test::kRoomyLimit;
  ai_.push(Reply::hanging());
  ai_.push(Reply::hanging());
  ai_.push_content("late but fine");
  EXPECT_EQ(call(), "late but fine");
  EXPECT_EQ(sleeper_.sleeps(), (Waits{1s, 2s}));
  EXPECT_EQ(ai_.chat_count(), 3u);

  // Nothing has to get through here: a short limit.
  options_.timeout = 300ms;
  sleeper_.clear();
  // The queue is empty by now, so the fallback leaves all three attempts without an answer.
  ai_.set_fallback(Reply::hanging());
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith(kFinal + "HTTP request failed: "));
  EXPECT_THAT(result.error(), HasSubstr("timed out"));
  EXPECT_EQ(sleeper_.sleeps(), (Waits{1s, 2s}));
}

// Once the head of a 200 has arrived the request counts as answered, so running out of time in the
// body is a reading error and final. The same timeout before the head is a transport error and is
// retried, as the test above shows.
TEST_F(ChatTest, TimeOutDuringBodyIsNotRetried) {
  // The head has to arrive before the limit runs out.
  options_.timeout = test::kRoomyLimit;
  testing::BrokenBodyServer endless(testing::BrokenBodyServer::Mode::Trickle, 200);
  config_.api_base_url = endless.base_url();
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Failed to parse AI response JSON: "));
  EXPECT_THAT(result.error(), HasSubstr("timed out"));
  EXPECT_EQ(endless.requests(), 1);
  EXPECT_THAT(sleeper_.sleeps(), IsEmpty());
}

TEST_F(ChatTest, BrokenBodies) {
  {
    testing::BrokenBodyServer cut(testing::BrokenBodyServer::Mode::Truncated, 200);
    config_.api_base_url = cut.base_url();
    auto result = call();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("Failed to parse AI response JSON: "));
    // A cut connection must be told apart from a complete body with bad JSON, so the text after
    // the common prefix has to differ. substr(4) drops "err:".
    EXPECT_NE(result.error(), kUndecodable.substr(4));
    EXPECT_EQ(cut.requests(), 1);
  }
  {
    // A server error whose body can't be read still counts as a server error.
    testing::BrokenBodyServer cut(testing::BrokenBodyServer::Mode::Truncated, 503);
    config_.api_base_url = cut.base_url();
    // The status decides about the retry, so all three attempts are made. The body that couldn't
    // be read shows as nothing after the colon.
    EXPECT_EQ(call(), std::unexpected(kFinal + "Server error 503 Service Unavailable: "));
    EXPECT_EQ(cut.requests(), 3);
  }
  {
    options_.timeout = test::kRoomyLimit;  // the head has to arrive before the limit runs out
    testing::BrokenBodyServer endless(testing::BrokenBodyServer::Mode::Trickle, 401);
    config_.api_base_url = endless.base_url();
    // A 401 stays final when its body never ends: the call gives up on the body at the limit and
    // still reports the status.
    EXPECT_EQ(call(), std::unexpected("AI API returned 401 Unauthorized: "));
    EXPECT_EQ(endless.requests(), 1);
  }
}

// A malformed address or a scheme other than HTTP can't improve with time, so the call fails on
// the first attempt with no sleep and no retry prefix, and logs an Error.
TEST_F(ChatTest, InvalidAddressIsNotRetried) {
  for (std::string base : {"not a url", "ftp://127.0.0.1/v1", ""}) {
    SCOPED_TRACE(base);
    sleeper_.clear();
    config_.api_base_url = base;
    logging::CaptureGuard logs;
    auto result = call();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("HTTP request failed: "));
    EXPECT_THAT(sleeper_.sleeps(), IsEmpty());
    auto event = logs.find("Non-retryable HTTP error");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->level, logging::Level::Error);
  }
}

// An origin is scheme, host and port together. Following a redirect to another one with the key
// attached would hand the key to a different server.
TEST_F(ChatTest, AuthorizationStaysWithItsOrigin) {
  FakeAiServer other;
  // To another port of the same host, and to another host name.
  for (std::string target :
       {other.base_url(), "http://localhost:" + std::to_string(other.http().port()) + "/v1"}) {
    // A 307 requires the client to repeat the same method and body, so the second server must see
    // a POST again and not a GET.
    ai_.push(Reply::json("", 307).header("Location", target + "/chat/completions"));
    other.push_content("moved");
    ASSERT_EQ(call(), "moved");
  }
  auto calls = other.chat_calls();
  // One redirected call for each target, so the loop below checks both the changed port and the
  // changed host name.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.request.method, "POST");
    EXPECT_EQ(c.authorization(), std::nullopt);
  }
  // Within the same origin the key goes along.
  ai_.push(Reply::json("", 307).header("Location", "/v1/chat/completions?again=1"));
  ai_.push_content("same place");
  ASSERT_EQ(call(), "same place");
  EXPECT_EQ(ai_.chat_calls().back().authorization(), std::string("Bearer ") + kKey);
}

// ---- configuration record ---------------------------------------------------------------

TEST(AIConfigJson, DecodesFrontEndForm) {
  // The unknown member "extra" is ignored, and a null api_key decodes to no key, just as a missing
  // one does in the next case.
  auto full = json::decode<AIConfig>(json::Json::parse(
      R"({"api_base_url":"http://localhost:1234/v1","api_key":null,"model_name":"m","extra":1})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->api_base_url, "http://localhost:1234/v1");
  EXPECT_EQ(full->api_key, std::nullopt);
  EXPECT_EQ(full->model_name, "m");

  auto keyless =
      json::decode<AIConfig>(json::Json::parse(R"({"api_base_url":"u","model_name":"m"})"));
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->api_key, std::nullopt);

  auto keyed = json::decode<AIConfig>(
      json::Json::parse(R"({"api_base_url":"u","api_key":"k","model_name":"m"})"));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->api_key, "k");

  // The model name is required, unlike the key, and the error names the missing field.
  EXPECT_EQ(json::decode<AIConfig>(json::Json::parse(R"({"api_base_url":"u"})")),
            std::unexpected("missing field `model_name`"));
}

}  // namespace
}  // namespace kavrel::ai
