/*
 * Checks the brainstorming operation from the request it sends to the keywords, error text and log
 * lines that come back. The tests queue a model reply in the fake server, call the operation
 * through the fixture's run helper, then inspect the recorded request, the returned outcome or the
 * captured log. A reply has to be queued before the call that consumes it. Table-driven cases
 * cover the ways a reply can be read and filtered, while the single tests cover the prompt, log
 * fields and failures of the chat call itself.
 */
#include "ai/brainstorm.h"

#include "ai_scan_ops/scan_ops_test.h"

namespace kavrel::ai {
namespace {

using test::FakeAiServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::outcome;

class BrainstormTest : public testing::ScanOpsTest {
 protected:
  std::expected<std::vector<std::string>, std::string> run(
      std::string_view idea = "meal planner app", std::string_view language = "en") {
    return brainstorm_keywords(idea, language, config_, nullptr, options_);
  }
};

TEST_F(BrainstormTest, RequestBodyIsExact) {
  ai_.push_content(R"(["Essensplaner"])");
  // The braces look like the prompt template's own placeholders and must reach the request
  // untouched, while the quotes, line break and dash exercise JSON escaping. The body is compared
  // as a whole with the golden file, so a change to the prompt wording needs a matching change
  // there.
  const std::string idea =
      "Ein Essensplaner, der Rezepte der Woche in {eine} Einkaufsliste verwandelt \u2013 mit "
      "\"Zitaten\"\nund {0} Klammern";
  ASSERT_EQ(outcome(brainstorm_keywords(idea, "de", config_, nullptr, options_)),
            "ok:Essensplaner");
  const auto call = only_call();
  EXPECT_EQ(call.request.body, testing::golden("brainstorm_request.json"));
  EXPECT_EQ(call.request.path, "/v1/chat/completions");
}

TEST_F(BrainstormTest, UnknownCodeStandsForItsName) {
  ai_.push_content(R"(["meal planner"])");
  ASSERT_TRUE(run("idea", "pt-BR"));
  const auto call = only_call();
  // A known code gives a name and a code, as in "English (en)". A code without a known name fills
  // both places itself, which is why pt-BR appears twice.
  EXPECT_THAT(call.system(),
              HasSubstr("keywords in pt-BR (pt-BR) that real native pt-BR-speaking"));
  EXPECT_THAT(call.user(), HasSubstr("ONLY in pt-BR."));
}

TEST_F(BrainstormTest, StartLineNamesIdeaLanguageAndModel) {
  ai_.push_content(R"(["meal planner"])");
  ASSERT_TRUE(run("Plan \"meals\"", "de"));
  const auto event = logs_.find("Brainstorming keywords via AI");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->level, logging::Level::Info);
  // String fields are captured in quoted form, so the expected value includes outer quotes and the
  // idea's own quotes are escaped.
  EXPECT_EQ(event->field("prompt"), R"("Plan \"meals\"")");
  EXPECT_EQ(event->field("language"), R"("de")");
  EXPECT_EQ(event->field("lang_name"), R"("German")");
  EXPECT_EQ(event->field("model"), R"("test-model")");
}

// One model reply with the result and log it must lead to. The name becomes part of the test's
// name, so it must be unique in the table and use only letters, digits and underscores.
struct ReplyCase {
  std::string name;
  std::string language;
  std::string content;
  std::string outcome;
  std::vector<std::string> logs;  // the operation's lines after the start line
};

const std::vector<std::string> kDone = {"INFO AI brainstorm returned keywords",
                                        "DEBUG Brainstormed keywords"};
const std::string kParseFailed = "WARN AI brainstorm JSON parse failed, trying fallbacks";
const std::string kAllFailed = "WARN All brainstorm parse fallbacks failed";

// Takes its own copy of the leading lines and appends the two success lines, so a reply rescued by
// a fallback expects the warning first and then the usual ending.
std::vector<std::string> with_done(std::vector<std::string> lines) {
  lines.insert(lines.end(), kDone.begin(), kDone.end());
  return lines;
}

class BrainstormReplies : public BrainstormTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(BrainstormReplies, ReadAndFilter) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  EXPECT_EQ(outcome(run("idea", c.language)), c.outcome);
  auto lines = op_logs();
  // Stops the test here when nothing was logged, because front() and begin() below need at least
  // one element.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "INFO Brainstorming keywords via AI");
  lines.erase(lines.begin());
  EXPECT_EQ(lines, c.logs);
}

// A reply that yields no usable keyword is an error here, even a valid empty array, which logs no
// warning because it parsed. The second warning appears only when the fallbacks find no item
// whatsoever: "[1, 2, 3]" still comes through as one text line, which the filter then drops for
// its brackets, so that case expects just the first warning. In the cut-off case the unfinished
// "grocery li" is discarded and the two complete strings survive.
INSTANTIATE_TEST_SUITE_P(
    Replies, BrainstormReplies,
    ::testing::Values(
        ReplyCase{"clean", "en", R"(["meal planner", "recipe app"])", "ok:meal planner|recipe app",
                  kDone},
        ReplyCase{"json_fence", "en", "```json\n[\"meal planner\", \"recipe app\"]\n```",
                  "ok:meal planner|recipe app", kDone},
        ReplyCase{"plain_fence", "en", "```\n[\"meal planner\", \"recipe app\"]\n```",
                  "ok:meal planner|recipe app", kDone},
        ReplyCase{"trailing_comma", "en", "[\"meal planner\", \"recipe app\",]",
                  "ok:meal planner|recipe app", kDone},
        ReplyCase{"cut_off", "en", R"(["meal planner", "recipe app", "grocery li)",
                  "ok:meal planner|recipe app", with_done({kParseFailed})},
        ReplyCase{"numbered_lines", "en", "1. meal planner\n2. recipe app",
                  "ok:meal planner|recipe app", with_done({kParseFailed})},
        ReplyCase{"quoted_lines", "en", "\"meal planner\"\n'recipe app'",
                  "ok:meal planner|recipe app", with_done({kParseFailed})},
        // An opening fence without a closing one stays and breaks the JSON reading; the fence
        // line itself never becomes a keyword.
        ReplyCase{"unclosed_fence_lines", "en", "```\nmeal planner\nrecipe app",
                  "ok:meal planner|recipe app", with_done({kParseFailed})},
        ReplyCase{"unclosed_fence_array",
                  "en",
                  "```json\n[\"meal planner\", \"recipe app\"]",
                  "err:Failed to parse keywords.\nRaw content: ```json\n[\"meal planner\", "
                  "\"recipe app\"]",
                  {kParseFailed}},
        ReplyCase{"empty",
                  "en",
                  "",
                  "err:Failed to parse keywords.\nRaw content: ",
                  {kParseFailed, kAllFailed}},
        ReplyCase{"whitespace",
                  "en",
                  " \n\t ",
                  "err:Failed to parse keywords.\nRaw content: ",
                  {kParseFailed, kAllFailed}},
        ReplyCase{"empty_array", "en", "[]", "err:Failed to parse keywords.\nRaw content: []", {}},
        ReplyCase{"numbers",
                  "en",
                  "[1, 2, 3]",
                  "err:Failed to parse keywords.\nRaw content: [1, 2, 3]",
                  {kParseFailed}},
        ReplyCase{"wrong_script_for_german", "de", R"(["Essensplaner", "献立", "レシピ アプリ"])",
                  "ok:Essensplaner", kDone},
        ReplyCase{"wrong_script_for_japanese", "ja", R"(["献立 アプリ", "meal planner", "レシピ"])",
                  "ok:献立 アプリ|レシピ", kDone},
        ReplyCase{"all_in_wrong_script",
                  "ko",
                  R"(["meal planner", "recipe app"])",
                  "err:Failed to parse keywords.\nRaw content: [\"meal planner\", \"recipe app\"]",
                  {}},
        ReplyCase{"trimmed_case_kept_repeats_kept", "en",
                  R"(["  Meal Planner ", "meal planner", "meal planner"])",
                  "ok:Meal Planner|meal planner|meal planner", kDone},
        ReplyCase{
            "lengths_and_json_leftovers", "en",
            R"(["a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "x]", "{y}", "say \"hi\""])",
            "ok:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kDone}),
    [](const auto& info) { return info.param.name; });

TEST_F(BrainstormTest, ReturnsEveryGoodKeywordUncut) {
  std::string reply = "[";
  // Puts the comma before each item but the first, giving "kw 0","kw 1" and so on. A trailing
  // comma would also be accepted, but this test is about the count, not about tolerant reading.
  for (int i = 0; i < 14; ++i) reply += (i ? ",\"kw " : "\"kw ") + std::to_string(i) + "\"";
  reply += "]";
  ai_.push_content(reply);
  auto result = run();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), 14u);
  const auto count = logs_.find("AI brainstorm returned keywords");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->field("count"), "14");
}

TEST_F(BrainstormTest, ParseWarningCarriesTheReaderError) {
  ai_.push_content("1. meal planner");
  ASSERT_TRUE(run());
  const auto warn = logs_.find("AI brainstorm JSON parse failed, trying fallbacks");
  ASSERT_TRUE(warn);
  // The strict reader takes "1." as the start of a decimal number and fails at column 3, where a
  // space stands instead of a digit. The fallback still strips the numbering and returns the
  // keyword.
  EXPECT_EQ(warn->field("error"), "invalid number at line 1 column 3");
  const auto debug = logs_.find("Brainstormed keywords");
  ASSERT_TRUE(debug);
  EXPECT_EQ(debug->field("keywords"), R"(["meal planner"])");
}

TEST_F(BrainstormTest, JapaneseIdeaForEnglishStillAsksForEnglish) {
  ai_.push_content(R"(["meal planner", "献立"])");
  // The language argument decides both the prompt and the script filter, whatever script the idea
  // is written in, so the Japanese keyword is dropped.
  EXPECT_EQ(outcome(run("毎週の献立を作るアプリ", "en")), "ok:meal planner");
  EXPECT_THAT(only_call().system(), HasSubstr("keywords in English (en)"));
}

TEST_F(BrainstormTest, ChatErrorsPassUnchanged) {
  ai_.push(FakeAiServer::error(401, "bad key"));
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 401 Unauthorized: "));
  // Three busy replies are queued for this one run, matching the three tries named in the final
  // message. The 401 above had a single reply and its error carries no retry wording.
  ai_.push(Reply::json("busy", 503));
  ai_.push(Reply::json("busy", 503));
  ai_.push(Reply::json("busy", 503));
  EXPECT_EQ(outcome(run()),
            "err:brainstorm failed after 3 retries: Server error 503 Service Unavailable: busy");
}

}  // namespace
}  // namespace kavrel::ai
