/*
 * Sends competitor listing text to a fake chat server and checks both directions: the request that
 * leaves and the keyword list read back from the reply. A test queues its reply first, because the
 * call is made inside the extraction, then runs it with the fixture's config_ and options_ and
 * looks at the recorded calls, log lines or usage rows. Results are compared as one text: "ok:"
 * with the keywords joined by "|", or "err:" with the message.
 */
#include "ai/competitor_listing_keywords.h"

#include "ai_listing_ops/listing_ops_test.h"
#include "json/json.h"

namespace kavrel::ai {
namespace {

using test::FakeAiServer;
using ::testing::ElementsAre;
using testing::outcome;
using testing::repeat;

constexpr std::string_view kUserStart =
    "Extract ASO keywords from this competitor app listing:\n\n";

class CompetitorListingTest : public testing::ListingOpsTest {
 protected:
  // Passes null where RequestBodyIsExact passes database(), so a test that reads usage_rows() has
  // to call the function itself.
  std::expected<std::vector<std::string>, std::string> run(std::string_view text = "Mealy") {
    return extract_competitor_keywords(config_, text, nullptr, options_);
  }
};

TEST_F(CompetitorListingTest, RequestBodyIsExact) {
  ai_.push_content(R"(["meal planner"])", test::AiUsage{8, 2, 10});
  // The dash, line break, quotes and {0} must all arrive as plain text. {0} would be replaced or
  // rejected if the listing were ever used as a format pattern.
  EXPECT_EQ(
      outcome(extract_competitor_keywords(
          config_, "Mealy \u2013 Meal Planner\nPlan {0} \"meals\" weekly.", database(), options_)),
      "ok:meal planner");
  EXPECT_EQ(only_call().request.body, testing::golden("competitor_extract_request.json"));
  EXPECT_THAT(usage_rows(),
              ElementsAre(testing::UsageRow{"competitor_extract", 8, 2, 10, "test-model"}));
}

TEST_F(CompetitorListingTest, TextIsCutTo4000BytesOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::string sent;
  };
  // The limit counts UTF-8 bytes. After 3999 letters the two-byte character would fill bytes 4000
  // and 4001, so the cut moves back to 3999. Empty text is not refused: it still makes a call that
  // carries the fixed opening alone.
  const std::vector<Case> cases = {
      {repeat("a", 5000), repeat("a", 4000)},
      {repeat("a", 4000), repeat("a", 4000)},
      // A two-byte character over byte 4000 is left out whole.
      {repeat("a", 3999) + "\u00E9" + "tail", repeat("a", 3999)},
      // A three-byte character starting at byte 3998.
      {repeat("a", 3998) + "\u20AC" + "tail", repeat("a", 3998)},
      {"", ""},
  };
  for (const auto& c : cases) {
    ai_.push_content(R"(["x"])");
    ASSERT_TRUE(run(c.text));
  }
  const auto calls = ai_.chat_calls();
  // The runs are made one after another, so call i belongs to case i. This check also guards the
  // indexing below.
  ASSERT_EQ(calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(calls[i].user(), std::string(kUserStart) + cases[i].sent) << i;
  }
}

struct ReplyCase {
  // Becomes part of the generated test name, so it must be unique and hold just letters, digits
  // and underscores.
  std::string name;
  std::string content;
  std::string outcome;
  std::vector<std::string> logs;  // after the start line
};

// Level and message as op_logs() gives them. Event fields are not in this text; LogFields checks
// those.
const std::string kDone = "INFO Extracted competitor keywords";
const std::string kParseFailed =
    "WARN AI competitor keyword extraction JSON parse failed, trying fallbacks";
const std::string kAllFailed = "WARN All competitor keyword parse fallbacks failed";

class CompetitorListingReplies : public CompetitorListingTest,
                                 public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CompetitorListingReplies, Read) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  EXPECT_EQ(outcome(run()), c.outcome);
  auto lines = op_logs();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "INFO Extracting competitor keywords via AI");
  lines.erase(lines.begin());
  // The whole remainder is compared, so an extra line fails as well as a missing one. For
  // empty_array nothing may follow the start line: "[]" parses, so no fallback is tried.
  EXPECT_EQ(lines, c.logs);
}

// A reply that parses, with or without a fence or trailing comma, leads straight to kDone.
// Otherwise kParseFailed is logged and the fallbacks run: a cut-off array loses its unfinished
// last item, and plain lines lose their "1.", "2)" or "-" mark. If nothing is found, kAllFailed is
// logged before the error. Raw shows the reply without its fence, so "fenced_nothing" and "empty"
// give the same message.
INSTANTIATE_TEST_SUITE_P(
    Replies, CompetitorListingReplies,
    ::testing::Values(
        ReplyCase{
            "clean", R"(["meal planner", "recipe app"])", "ok:meal planner|recipe app", {kDone}},
        ReplyCase{"json_fence",
                  "```json\n[\"meal planner\", \"recipe app\"]\n```",
                  "ok:meal planner|recipe app",
                  {kDone}},
        ReplyCase{"trailing_comma", "[\"meal planner\",\n]", "ok:meal planner", {kDone}},
        // Kept as read: no filter on length, script or case, repeats stay.
        ReplyCase{"as_read",
                  R"(["a", "Meal Planner", "meal planner", "meal planner", "献立"])",
                  "ok:a|Meal Planner|meal planner|meal planner|献立",
                  {kDone}},
        ReplyCase{"cut_off",
                  R"(["meal planner", "recipe app", "grocery li)",
                  "ok:meal planner|recipe app",
                  {kParseFailed, kDone}},
        ReplyCase{"numbered_lines",
                  "1. meal planner\n2) recipe app\n- grocery list",
                  "ok:meal planner|recipe app|grocery list",
                  {kParseFailed, kDone}},
        // A complete array that holds a number is no list of strings and can't be repaired;
        // the line reader takes the line as it is.
        ReplyCase{"array_with_number",
                  R"(["meal planner", 3])",
                  R"(ok:["meal planner", 3])",
                  {kParseFailed, kDone}},
        ReplyCase{"empty_array", "[]", "err:Failed to parse competitor keywords.\nRaw: []", {}},
        ReplyCase{"empty",
                  "",
                  "err:Failed to parse competitor keywords.\nRaw: ",
                  {kParseFailed, kAllFailed}},
        ReplyCase{"fenced_nothing",
                  "```json\n```",
                  "err:Failed to parse competitor keywords.\nRaw: ",
                  {kParseFailed, kAllFailed}}),
    [](const auto& info) { return info.param.name; });

TEST_F(CompetitorListingTest, LogFields) {
  ai_.push_content("1. meal planner\n2. recipes");
  ASSERT_TRUE(run());
  const auto warn =
      logs_.find("AI competitor keyword extraction JSON parse failed, trying fallbacks");
  ASSERT_TRUE(warn);
  // The expected text comes from the same parser on the same input, so a change in its wording
  // does not break this test.
  EXPECT_EQ(warn->field("error"), json::parse("1. meal planner\n2. recipes").error());
  const auto done = logs_.find("Extracted competitor keywords");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("count"), "2");
  const auto call = only_call();
  EXPECT_EQ(json::to_compact(call.body["temperature"]), "0.5");
  // The member must be absent altogether; a null or zero would fail here.
  EXPECT_FALSE(call.body.contains("max_tokens"));
}

TEST_F(CompetitorListingTest, ChatErrorsPassUnchanged) {
  ai_.push(FakeAiServer::error(401, "bad key"));
  auto result = run();
  ASSERT_FALSE(result);
  // The chat error comes first in the text, with no wording of the extraction put before it.
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 401 Unauthorized: "));
  EXPECT_FALSE(logs_.find("Extracted competitor keywords"));
}

}  // namespace
}  // namespace kavrel::ai
