/*
 * Checks the summary of competitor reviews: how review texts are cut and packed into the prompt,
 * and how the reply becomes a list of structured insights. The tests queue a reply, call the
 * operation through the fixture's run helper and compare the request, the result or the log.
 * Results are turned back into compact JSON, so a single string comparison covers the fields,
 * their order and their defaults. The reading is stricter than for keyword lists: a damaged reply
 * is an error that quotes the raw text, and nothing is salvaged from it.
 */
#include "ai/review_insights.h"

#include "ai_scan_ops/scan_ops_test.h"

namespace kavrel::ai {
namespace {

using db::ReviewInsight;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<AppReviews> kApps = {{"Mealime", "[1/5] Crashes on start\n[2/5] Too many ads"},
                                       {"Paprika", "[3/5] Sync is slow"}};

// "ok:<insights as JSON>" or "err:<text>".
std::string outcome(const std::expected<std::vector<ReviewInsight>, std::string>& result) {
  // Compact output has no spaces between tokens, so expected values in the table must be written
  // the same way, with keys in the order the serializer emits them.
  return result ? "ok:" + json::to_compact(json::to_json(*result)) : "err:" + result.error();
}

class ReviewInsightsTest : public testing::ScanOpsTest {
 protected:
  std::expected<std::vector<ReviewInsight>, std::string> run(
      const std::vector<AppReviews>& apps = kApps) {
    return summarize_reviews(config_, apps, nullptr, options_);
  }
};

TEST_F(ReviewInsightsTest, RequestBodyIsExact) {
  ai_.push_content("[]");
  EXPECT_EQ(outcome(run()), "ok:[]");
  EXPECT_EQ(only_call().request.body, testing::golden("summarize_reviews_request.json"));
  const auto start = logs_.find("Summarizing competitor reviews via AI");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->field("app_count"), "2");
}

TEST_F(ReviewInsightsTest, NoAppsNoRequest) {
  // No apps means an empty success, reached before the start line is logged or a request is made.
  EXPECT_EQ(outcome(run({})), "ok:[]");
  EXPECT_EQ(ai_.chat_count(), 0u);
  EXPECT_THAT(op_logs(), IsEmpty());
}

// Builds the whole expected message, so the tests using it also notice extra text before or after
// the blocks.
std::string user_of(const std::string& blocks) {
  return "Analyze these low-star competitor reviews and extract pain points:\n\n" + blocks;
}

TEST_F(ReviewInsightsTest, ReviewTextsCutOnCharacterBoundary) {
  // A three-byte character in bytes 998-1000 straddles the 1000-byte limit and goes whole.
  const std::string straddling = std::string(998, 'r') + "\xE2\x82\xAC" + std::string(499, 'x');
  const std::string exact(1000, 'e');
  ai_.push_content("[]");
  ASSERT_TRUE(run({{"A", straddling}, {"B", exact}}));
  EXPECT_EQ(only_call().user(),
            user_of("## A\n" + std::string(998, 'r') + "\n\n## B\n" + exact + "\n\n"));
}

TEST_F(ReviewInsightsTest, BlocksCappedAt6000Bytes) {
  // Five-letter names and 1000-byte texts make 1011-byte blocks: five fit (5055), the sixth
  // would make 6066; it ends the loop, so the short seventh is left out as well.
  std::vector<AppReviews> apps;
  for (char c : std::string("ABCDEF")) apps.push_back({std::string(5, c), std::string(1000, 'r')});
  // This block would take only 3 + 5 + 1 + 7 + 2 = 18 bytes and would fit after the first five.
  // Its absence from the request shows that packing stops at the first block that is too big.
  apps.push_back({"Short", "[1/5] x"});
  ai_.push_content("[]");
  ASSERT_TRUE(run(apps));
  std::string blocks;
  for (char c : std::string("ABCDE"))
    blocks += "## " + std::string(5, c) + "\n" + std::string(1000, 'r') + "\n\n";
  EXPECT_EQ(only_call().user(), user_of(blocks));
}

// Already in the serializer's compact form, so the same text can be both the reply and the
// expected result. Its length of 140 bytes also counts in the cut-off case, where the error column
// is 1 + 140 + 15 = 156; changing this text means changing that number.
const std::string kInsightA =
    R"({"label":"Crashes","description":"The app crashes on start.","severity":"high","keywords":["stable meal planner"],"source_apps":["Mealime"]})";
const std::string kInsightB =
    R"({"label":"Slow sync","description":"Sync takes minutes.","severity":"medium","keywords":["fast sync"],"source_apps":["Paprika"]})";

// The outcome is the string built by the helper above, and on failure it holds the full error with
// its position and raw text.
struct ReplyCase {
  std::string name;
  std::string content;
  std::string outcome;
  std::vector<std::string> logs;  // the operation's lines after the start line
};

// Logged on success, also for an empty array. Error cases in the table expect no line after the
// start line.
const std::string kDone = "INFO Review insights extracted";
const std::string kWrapped =
    "WARN AI returned single review insight object instead of array, wrapping";

class ReviewReplies : public ReviewInsightsTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReviewReplies, Read) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  EXPECT_EQ(outcome(run()), c.outcome);
  auto lines = op_logs();
  // Guards the front() and erase() calls below, which need at least one line.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "INFO Summarizing competitor reviews via AI");
  lines.erase(lines.begin());
  EXPECT_EQ(lines, c.logs);
}

// A missing source_apps becomes an empty list, but an explicit null is rejected; the other fields
// are required. Severity accepts any string and unknown keys are ignored, while a repeated key is
// an error. A lone object is wrapped into a list of one, with a warning. Error columns mark where
// the reader noticed the problem: a missing field shows only at the object's closing brace, column
// 51, and a duplicate at the end of the second key, column 21. A cut-off reply fails as a whole,
// although its first insight is complete.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReviewReplies,
    ::testing::Values(
        ReplyCase{"clean",
                  "[" + kInsightA + ", " + kInsightB + "]",
                  "ok:[" + kInsightA + "," + kInsightB + "]",
                  {kDone}},
        ReplyCase{
            "json_fence", "```json\n[" + kInsightA + "]\n```", "ok:[" + kInsightA + "]", {kDone}},
        ReplyCase{
            "plain_fence", "```\n[" + kInsightB + "]\n```", "ok:[" + kInsightB + "]", {kDone}},
        ReplyCase{"empty_array", "[]", "ok:[]", {kDone}},
        ReplyCase{"trailing_comma", "[" + kInsightA + ",\n]", "ok:[" + kInsightA + "]", {kDone}},
        ReplyCase{"single_object_wrapped", kInsightA, "ok:[" + kInsightA + "]", {kWrapped, kDone}},
        ReplyCase{
            "no_source_apps",
            R"([{"label":"Ads","description":"Too many ads.","severity":"low","keywords":[]}])",
            R"(ok:[{"label":"Ads","description":"Too many ads.","severity":"low","keywords":[],"source_apps":[]}])",
            {kDone}},
        ReplyCase{
            "severity_unchecked",
            R"([{"label":"Ads","description":"d","severity":"critical","keywords":["k"],"source_apps":["X"],"extra":1}])",
            R"(ok:[{"label":"Ads","description":"d","severity":"critical","keywords":["k"],"source_apps":["X"]}])",
            {kDone}},
        ReplyCase{"no_severity",
                  R"([{"label":"Ads","description":"d","keywords":["k"]}])",
                  "err:Failed to parse review insights: missing field `severity` at line 1 column "
                  "51\nRaw: "
                  R"([{"label":"Ads","description":"d","keywords":["k"]}])",
                  {}},
        ReplyCase{"duplicate_key",
                  R"([{"label":"a","label":"b","description":"d","severity":"low","keywords":[]}])",
                  "err:Failed to parse review insights: duplicate field `label` at line 1 column "
                  "21\nRaw: "
                  R"([{"label":"a","label":"b","description":"d","severity":"low","keywords":[]}])",
                  {}},
        ReplyCase{
            "null_source_apps",
            R"([{"label":"a","description":"d","severity":"low","keywords":[],"source_apps":null}])",
            "err:Failed to parse review insights: invalid type: null, expected a sequence at line "
            "1 "
            "column 81\nRaw: "
            R"([{"label":"a","description":"d","severity":"low","keywords":[],"source_apps":null}])",
            {}},
        ReplyCase{"cut_off",
                  "[" + kInsightA + ", {\"label\":\"Slo",
                  "err:Failed to parse review insights: EOF while parsing a string at line 1 "
                  "column 156\nRaw: [" +
                      kInsightA + ", {\"label\":\"Slo",
                  {}},
        ReplyCase{"sentence_first",
                  "Here are the pain points: [" + kInsightA + "]",
                  "err:Failed to parse review insights: expected value at line 1 column 1\nRaw: "
                  "Here are the "
                  "pain points: [" +
                      kInsightA + "]",
                  {}},
        ReplyCase{"empty",
                  "",
                  "err:Failed to parse review insights: EOF while parsing a value at line 1 column "
                  "0\nRaw: ",
                  {}}),
    [](const auto& info) { return info.param.name; });

// The raw text of the error is the reply without its fences, before sanitizing.
TEST_F(ReviewInsightsTest, RawTextIsTheUnsanitizedReply) {
  // The tab tells the two texts apart, since sanitizing would have made it a space. Leaving out
  // the required fields forces the error that carries the raw text.
  ai_.push_content("```json\n[{\"label\":\"a\tb\"}]\n```");
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::EndsWith("\nRaw: [{\"label\":\"a\tb\"}]"));
  EXPECT_THAT(result.error(), HasSubstr("missing field `description`"));
}

TEST_F(ReviewInsightsTest, CountLogged) {
  // Two insights in the reply make the logged count 2. Numbers are captured without the quotes
  // that string fields have.
  ai_.push_content("[" + kInsightA + "," + kInsightB + "]");
  ASSERT_TRUE(run());
  const auto done = logs_.find("Review insights extracted");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("count"), "2");
}

TEST_F(ReviewInsightsTest, ChatErrorsPassUnchanged) {
  // The chat error must come through with its own wording at the front, not behind the prefix used
  // for replies that cannot be parsed.
  ai_.push(test::FakeAiServer::error(401, "bad key"));
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 401 Unauthorized: "));
}

}  // namespace
}  // namespace kavrel::ai
