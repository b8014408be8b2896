/*
 * Checks how keywords are drawn from competitor listings: how the listings are cut and packed into
 * the prompt, and how the reply is read, filtered and stripped of the seed keywords. Each test
 * goes through the fixture's run helper, which supplies the same seeds every time, and then looks
 * at the recorded request, the outcome or the log. The size tests build listings whose byte counts
 * land on or just past a limit. Unlike brainstorming, a reply without usable keywords counts as
 * success with an empty list.
 */
#include "ai/competitor_keywords_scan.h"

#include "ai_scan_ops/scan_ops_test.h"

namespace kavrel::ai {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::outcome;

// The line break, braces, ampersand and quotes are there for the exact request test: they must
// pass through template filling and JSON escaping without being altered or taken for placeholders.
const std::vector<CompetitorListing> kCompetitors = {
    {"Plan to Eat: Meal Planner", "Organize recipes.\nPlan meals for the week."},
    {"Mealime", "Healthy {meal} plans & \"easy\" grocery lists"}};
// The capitals in the second seed matter: replies containing "recipe app" must be dropped by a
// comparison that ignores case.
const std::vector<std::string> kSeeds = {"meal planner", "Recipe App"};

class CompetitorScanTest : public testing::ScanOpsTest {
 protected:
  std::expected<std::vector<std::string>, std::string> run(
      const std::vector<CompetitorListing>& competitors = kCompetitors,
      std::string_view language = "en") {
    return extract_keywords_from_competitors(config_, competitors, kSeeds, language, nullptr,
                                             options_);
  }
};

TEST_F(CompetitorScanTest, RequestBodyIsExact) {
  ai_.push_content(R"(["shopping list"])");
  EXPECT_EQ(outcome(run()), "ok:shopping list");
  EXPECT_EQ(only_call().request.body, testing::golden("competitor_extract_request.json"));
  const auto start = logs_.find("Extracting keywords from competitors via AI");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->field("competitor_count"), "2");
  EXPECT_EQ(start->field("seed_count"), "2");
  EXPECT_EQ(start->field("language"), R"("en")");
}

// With no competitors the operation returns an empty list before its start line is logged and
// before a request is made, so no reply is queued here.
TEST_F(CompetitorScanTest, NoCompetitorsNoRequest) {
  EXPECT_EQ(outcome(run({})), "ok:");
  EXPECT_EQ(ai_.chat_count(), 0u);
  EXPECT_THAT(op_logs(), IsEmpty());
}

TEST_F(CompetitorScanTest, DescriptionsCutOnCharacterBoundary) {
  // 499 ASCII bytes, then "é" across bytes 499-500, then more: cut before the "é".
  const std::string straddling = std::string(499, 'd') + "\xC3\xA9" + std::string(199, 'x');
  const std::string exact(500, 'e');
  // An empty array is a successful result for this operation, so it serves as a neutral reply
  // where only the request matters.
  ai_.push_content("[]");
  ASSERT_TRUE(run({{"A", straddling}, {"B", exact}}));
  EXPECT_EQ(only_call().user(),
            "Extract ASO keywords from these 2 competitor app listings:\n\nApp 1: A\n" +
                std::string(499, 'd') + "\n\nApp 2: B\n" + exact + "\n\n");
}

TEST_F(CompetitorScanTest, ListingTextCappedAt6000Bytes) {
  // Blocks 1-9: "App N: " (7) + 150 + "\n" + 500 + "\n\n" = 660 bytes each, 5940 in all;
  // block 10 (661 bytes) would pass 6000, so it and the two after it stay out.
  std::vector<CompetitorListing> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({std::string(150, 't'), std::string(500, 'd')});
  ai_.push_content("[]");
  ASSERT_TRUE(run(twelve));
  const std::string user = only_call().user();
  // The heading counts the listings passed in, not those that fit, so it says 12 although nine
  // follow.
  EXPECT_THAT(user, ::testing::StartsWith(
                        "Extract ASO keywords from these 12 competitor app listings:\n\n"));
  EXPECT_THAT(user, HasSubstr("App 9: "));
  EXPECT_THAT(user, ::testing::Not(HasSubstr("App 10: ")));
  // Subtracting the heading leaves the listing text alone, which shows that the 6000-byte limit
  // applies to the blocks without the heading.
  EXPECT_EQ(
      user.size() -
          std::string("Extract ASO keywords from these 12 competitor app listings:\n\n").size(),
      9u * 660u);
}

TEST_F(CompetitorScanTest, ListingTextMayBeExactly6000Bytes) {
  // One block of exactly 6000 bytes: "App 1: " + title + "\n" + "d" + "\n\n".
  const std::string title(6000 - 7 - 1 - 1 - 2, 't');
  ai_.push_content("[]");
  ASSERT_TRUE(run({{title, "d"}}));
  EXPECT_THAT(only_call().user(), HasSubstr("App 1: " + title + "\nd\n\n"));
}

TEST_F(CompetitorScanTest, OversizedFirstBlockLeavesListingEmptyButStillAsks) {
  ai_.push_content(R"(["shopping list"])");
  // The first block needs 7 + 6000 + 1 + 1 + 2 = 6011 bytes and does not fit. Packing stops there
  // instead of skipping ahead, so the second listing is left out although its 16 bytes would fit.
  EXPECT_EQ(outcome(run({{std::string(6000, 't'), "d"}, {"short", "d"}})), "ok:shopping list");
  EXPECT_EQ(only_call().user(), "Extract ASO keywords from these 2 competitor app listings:\n\n");
}

// A flag is enough for the log here, because the start line and the two closing lines are the same
// in each case and only the parse warning varies.
struct ReplyCase {
  std::string name;
  std::string language;
  std::string content;
  std::string outcome;
  bool parse_warning;
};

class CompetitorReplies : public CompetitorScanTest,
                          public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CompetitorReplies, ReadFilterExclude) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  EXPECT_EQ(outcome(run(kCompetitors, c.language)), c.outcome);
  std::vector<std::string> expected = {"INFO Extracting keywords from competitors via AI"};
  if (c.parse_warning)
    expected.push_back("WARN AI competitor extraction JSON parse failed, trying fallbacks");
  // Both closing lines are expected even when the list ends up empty, since an empty list is not
  // an error here.
  expected.push_back("INFO Extracted competitor keywords (deduped)");
  expected.push_back("DEBUG Competitor-extracted keywords");
  EXPECT_EQ(op_logs(), expected);
}

// Seeds are compared with the whole keyword: "Meal Planner" goes, but "meal planner app" stays
// although it contains a seed. Removal concerns seeds alone, so a keyword the model repeats is
// returned twice. The empty reply and the empty array give the same empty result and differ only
// in the warning, because "[]" is valid JSON and "" is not.
INSTANTIATE_TEST_SUITE_P(
    Replies, CompetitorReplies,
    ::testing::Values(
        ReplyCase{"clean", "en", R"(["shopping list", "diet plan"])", "ok:shopping list|diet plan",
                  false},
        ReplyCase{"json_fence", "en", "```json\n[\"shopping list\", \"diet plan\"]\n```",
                  "ok:shopping list|diet plan", false},
        // The fence stays without its closing half, so the reading falls through to the
        // line list, where the array's line is dropped for its brackets.
        ReplyCase{"unclosed_fence", "en", "```json\n[\"shopping list\", \"diet plan\"]",
                  "ok:", true},
        ReplyCase{"cut_off", "en", R"(["shopping list", "diet plan", "calorie cou)",
                  "ok:shopping list|diet plan", true},
        ReplyCase{"numbered_lines", "en", "1. shopping list\n2. diet plan",
                  "ok:shopping list|diet plan", true},
        ReplyCase{"empty", "en", "", "ok:", true},
        ReplyCase{"empty_array", "en", "[]", "ok:", false},
        ReplyCase{"seeds_excluded_ignoring_case", "en",
                  R"(["Meal Planner", "recipe app", "RECIPE APP", "meal planner app", "recipes"])",
                  "ok:meal planner app|recipes", false},
        ReplyCase{"repeats_kept", "en", R"(["diet plan", "diet plan"])", "ok:diet plan|diet plan",
                  false},
        ReplyCase{
            "lengths_and_json_leftovers", "en",
            R"(["x", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "diet [plan]", " trimmed "])",
            "ok:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|trimmed", false},
        ReplyCase{"wrong_script_for_english", "en", R"(["献立", "shopping list", "식단"])",
                  "ok:shopping list", false},
        ReplyCase{"wrong_script_for_japanese", "ja", R"(["献立 アプリ", "shopping list"])",
                  "ok:献立 アプリ", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(CompetitorScanTest, LogFieldsOfTheReading) {
  // The second line matches a seed, so the expected count of 1 shows that the logged number is
  // taken after the exclusion. The numbering makes the strict reading fail, which produces the
  // warning checked below.
  ai_.push_content("1. shopping list\n2. recipe app");
  ASSERT_EQ(outcome(run()), "ok:shopping list");
  const auto warn = logs_.find("AI competitor extraction JSON parse failed, trying fallbacks");
  ASSERT_TRUE(warn);
  EXPECT_THAT(*warn->field("error"), HasSubstr(" at line 1 column "));
  const auto count = logs_.find("Extracted competitor keywords (deduped)");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->field("count"), "1");
  const auto list = logs_.find("Competitor-extracted keywords");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->field("keywords"), R"(["shopping list"])");
}

TEST_F(CompetitorScanTest, ChatErrorsPassUnchanged) {
  // One queued reply is enough: the 404 comes back as the operation's own error, with the status
  // text kept at the front.
  ai_.push(test::FakeAiServer::error(404, "no such model"));
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 404 Not Found: "));
}

}  // namespace
}  // namespace kavrel::ai
