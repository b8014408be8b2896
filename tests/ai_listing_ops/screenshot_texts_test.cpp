/*
 * Covers three operations on screenshot headlines. Rewriting sends the elements in a prompt and
 * reads numbered lines back, giving them to the elements by position; translation reads a JSON
 * array and takes the ids from the reply. Both go through the fake AI server, so a test queues the
 * reply, makes the call, then looks at the request, logs and usage rows. Accent markers are parsed
 * without a server: they turn a headline with asterisk pairs into plain text and the ranges to
 * colour.
 */
#include "ai/screenshot_texts.h"

#include "ai_listing_ops/listing_ops_test.h"
#include "json/json.h"
#include "json/record.h"

namespace kavrel::ai {
namespace {

using test::FakeAiServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Pairs = std::vector<ScreenshotText>;

// Joins the pairs in order as id=text with a bar between them, so a dropped, swapped or additional
// entry shows in one comparison. An empty list gives a bare "ok:".
std::string outcome(const std::expected<Pairs, std::string>& result) {
  if (!result) return "err:" + result.error();
  std::string out = "ok:";
  for (std::size_t i = 0; i < result->size(); ++i) {
    if (i > 0) out += "|";
    out += (*result)[i].id + "=" + (*result)[i].text;
  }
  return out;
}

// Builds el_1 to el_n, each with the same 13 character text. That length comes back in the prompt
// as the limit of each headline.
Pairs elements(std::size_t n) {
  Pairs out;
  for (std::size_t i = 1; i <= n; ++i) out.push_back({"el_" + std::to_string(i), "Headline text"});
  return out;
}

class RewriteTest : public testing::ListingOpsTest {
 protected:
  // Fixes the app description and passes no database. `accents` holds the ids of the elements
  // whose headline should carry a marked word.
  std::expected<Pairs, std::string> run(const Pairs& els, std::string_view language = "en",
                                        const std::set<std::string>& accents = {}) {
    return rewrite_screenshot_texts(config_, els, "Mealy, a meal planner", language, accents,
                                    nullptr, options_);
  }
};

TEST_F(RewriteTest, RequestBodyIsExact) {
  // The asterisks stay in the returned headline. Turning them into text and ranges is left to
  // parse_accent_markers.
  ai_.push_content("1. Plan meals\n2. **Essen** planen\n3. Einkaufen");
  const Pairs els = {{"el_1", "Plan your meals"},
                     {"el_2", "Gr\u00FC\u00DFe aus K\u00F6ln"},
                     {"el_3", "Shop \"smart\""}};
  // "el_9" names no element, so this also shows that an unknown accent id is accepted. The braces
  // in the description must reach the prompt unchanged.
  EXPECT_EQ(
      outcome(rewrite_screenshot_texts(config_, els, "Mealy \u2014 meal planner: plan {0} meals",
                                       "de", {"el_2", "el_9"}, nullptr, options_)),
      "ok:el_1=Plan meals|el_2=**Essen** planen|el_3=Einkaufen");
  EXPECT_EQ(only_call().request.body, testing::golden("rewrite_screenshots_request.json"));
}

TEST_F(RewriteTest, NoElementsNoRequest) {
  // No reply is queued: an empty list succeeds before a request or even the start line is made.
  EXPECT_EQ(outcome(run({})), "ok:");
  EXPECT_EQ(ai_.chat_count(), 0u);
  EXPECT_THAT(op_logs(), IsEmpty());
}

TEST_F(RewriteTest, PromptForTwelveEnglishElementsWithoutAccents) {
  // One line for twelve elements is enough for the call to succeed, since a short reply isn't an
  // error.
  ai_.push_content("1. A");
  Pairs els = elements(12);
  els[0].text = "Gr\u00FC\u00DFe";  // five characters in seven bytes
  // An accent id that matches no element must leave the prompt as if no accents had been asked
  // for. The two negative checks below rely on this.
  ASSERT_TRUE(run(els, "en", {"zzz"}));
  const auto call = only_call();
  const std::string system = call.system();
  EXPECT_THAT(system, ::testing::StartsWith("Write 12 app screenshot headlines for: Mealy, a meal "
                                            "planner\n\nEXAMPLE"));
  EXPECT_THAT(system, HasSubstr("\n1. [main value proposition] max 5 chars\n"));
  // The first ten elements get a role from a list that ends here; from the eleventh on the role
  // stays at the feature highlight. Each limit is the length of the original text.
  EXPECT_THAT(system, HasSubstr("\n10. [emotional benefit] max 13 chars\n"
                                "11. [feature highlight] max 13 chars\n"
                                "12. [feature highlight] max 13 chars\n\nReply ONLY numbered "
                                "lines:"));
  EXPECT_THAT(system, Not(HasSubstr("[has accent]")));
  EXPECT_THAT(system, Not(HasSubstr("For lines marked")));
  EXPECT_EQ(call.user(), "Rewrite all texts now. One per line, numbered.");
  EXPECT_EQ(json::to_compact(call.body["temperature"]), "0.8");
  // No token limit is sent, so the server's own default applies.
  EXPECT_FALSE(call.body.contains("max_tokens"));
}

TEST_F(RewriteTest, LanguageLineForEveryCodeButEn) {
  ai_.push_content("1. A");
  ai_.push_content("1. A");
  // Just the exact code "en" goes without the language line. "en-US" has no name to look up and
  // appears as given, even though the sentence then forbids English.
  ASSERT_TRUE(run(elements(1), "en-US"));
  ASSERT_TRUE(run(elements(1), "ko"));
  const auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0].system(),
              ::testing::StartsWith("IMPORTANT: Write ALL headlines in en-US. Do NOT use "
                                    "English.\n\nWrite 1 app"));
  EXPECT_THAT(calls[1].system(),
              ::testing::StartsWith("IMPORTANT: Write ALL headlines in Korean."));
}

TEST_F(RewriteTest, LogsAndUsage) {
  ai_.push_content("1. Plan meals\n2. Shop smart", test::AiUsage{3, 4, 7});
  // Three elements but two lines in the reply: the call succeeds, and the shortfall is visible
  // only in the closing log line as expected 3, got 2.
  ASSERT_TRUE(
      rewrite_screenshot_texts(config_, elements(3), "app", "de", {}, database(), options_));
  EXPECT_THAT(op_logs(), ElementsAre("INFO Rewriting screenshot texts for app",
                                     "INFO Screenshot rewrite AI response",
                                     "INFO Screenshot text rewrite complete"));
  const auto start = logs_.find("Rewriting screenshot texts for app");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->field("count"), "3");
  EXPECT_EQ(start->field("language"), R"("de")");
  EXPECT_EQ(start->field("lang_name"), R"("German")");
  const auto raw = logs_.find("Screenshot rewrite AI response");
  ASSERT_TRUE(raw);
  // The reply is logged before it is read, with its line break escaped. That keeps it available
  // when the reading then rejects it.
  EXPECT_EQ(raw->field("raw_response"), R"("1. Plan meals\n2. Shop smart")");
  const auto done = logs_.find("Screenshot text rewrite complete");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("expected"), "3");
  EXPECT_EQ(done->field("got"), "2");
  EXPECT_THAT(usage_rows(),
              ElementsAre(testing::UsageRow{"rewrite_screenshots", 3, 4, 7, "test-model"}));
}

TEST_F(RewriteTest, ChatErrorsPassUnchanged) {
  // The chat error is returned as it is, without a text of the rewrite's own in front.
  ai_.push(FakeAiServer::error(404, "no model"));
  auto result = run(elements(2));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 404 Not Found: "));
}

struct ReplyCase {
  std::string name;
  // How many elements are sent. It is also the upper limit for the headlines taken from the reply.
  std::size_t elements;
  std::string content;
  std::string outcome;
};

class RewriteReplies : public RewriteTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(RewriteReplies, Read) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  EXPECT_EQ(outcome(run(elements(c.elements))), c.outcome);
  // Whether a case counts as rejected is read from its expected error. The two log lines exclude
  // each other: a rejected reply gets the first, any other reply the second.
  const bool rejected = c.outcome.starts_with("err:AI produced repetitive output");
  EXPECT_EQ(logs_.find("Detected repetitive AI output, rejecting").has_value(), rejected);
  EXPECT_EQ(logs_.find("Screenshot text rewrite complete").has_value(), !rejected);
}

// Two of three lines ending in "well" are rejected, while two of four pass, and so do two lines
// out of two. Case and punctuation don't matter, so "Meals." and "MEALS!" count as one word. In
// line_forms the numbers are ignored and lines are taken in order. A line with text before the
// number, with no blank after the dot, or with another full stop after "1)" is skipped; a bare dot
// is accepted and empty quotes give an empty headline. The tenth line is dropped because five
// elements are already served.
INSTANTIATE_TEST_SUITE_P(
    Replies, RewriteReplies,
    ::testing::Values(
        ReplyCase{
            "four_alike_mixed_case", 4,
            "1. Plan your Meals.\n2. Track all meals.\n3. Shop for MEALS!\n4. Cook great meals.",
            "err:AI produced repetitive output ('meals' repeated 4 times). Try a larger model."},
        ReplyCase{
            "two_of_three", 3, "1. Eat well\n2. Sleep well\n3. Plan meals",
            "err:AI produced repetitive output ('well' repeated 2 times). Try a larger model."},
        ReplyCase{"two_of_four", 4, "1. Eat well\n2. Sleep well\n3. Plan meals\n4. Shop smart",
                  "ok:el_1=Eat well|el_2=Sleep well|el_3=Plan meals|el_4=Shop smart"},
        ReplyCase{"two_identical", 2, "1. Eat well\n1. Eat well", "ok:el_1=Eat well|el_2=Eat well"},
        // Blank lines don't count towards the check.
        ReplyCase{"blank_lines", 2, "1. Eat well\r\n\r\n   \n2. Sleep well",
                  "ok:el_1=Eat well|el_2=Sleep well"},
        // An introduction counts in the check but gives no headline.
        ReplyCase{"introduction", 2, "Here are your headlines:\n1. Plan meals\n2. Track food",
                  "ok:el_1=Plan meals|el_2=Track food"},
        ReplyCase{
            "introduction_tips_the_check", 2, "Here you go, well:\n1. Eat well\n2. Sleep",
            "err:AI produced repetitive output ('well' repeated 2 times). Try a larger model."},
        // Every way a line can be read or skipped.
        ReplyCase{"line_forms", 5,
                  "Here you go:\n"
                  "3) \"Plan your meals\"\n"
                  "Tip 1. Plan ahead\n"
                  "1.Plan meals\n"
                  ". Just plan\n"
                  "1. \"\"\n"
                  "12. Plan. Shop. Cook.\n"
                  "1) Plan. Now\n"
                  "  7.   Extra one  \n"
                  "8. Extra two",
                  "ok:el_1=Plan your meals|el_2=Just plan|el_3=|el_4=Plan. Shop. Cook.|el_5=Extra "
                  "one"},
        ReplyCase{"fewer_than_elements", 3, "1. Plan meals\n2. Shop smart",
                  "ok:el_1=Plan meals|el_2=Shop smart"},
        ReplyCase{"nothing_numbered", 2, "Plan meals\nShop smart", "ok:"}),
    [](const auto& info) { return info.param.name; });

// ---- accent markers ---------------------------------------------------------------------

struct AccentCase {
  std::string headline;
  std::string text;
  // Start and end of each range in the text without markers. The end is exclusive.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
};

TEST(AccentMarkers, Table) {
  // "Track your " is 11 characters and "workouts" 8, hence 11 to 19. Lone or empty markers vanish
  // without a range. In the last row but one a count of bytes would end at 12 instead of 10,
  // because two of the letters take two bytes each. With two ranges, the second starts at 8
  // because the first pair's markers are already gone.
  const std::vector<AccentCase> cases = {
      {"Track your **workouts** easily", "Track your workouts easily", {{11, 19}}},
      {"No accent here", "No accent here", {}},
      {"**", "", {}},
      {"****", "", {}},
      {"a**", "a", {}},
      {"**a", "a", {}},
      {"x**y", "xy", {}},
      // No closing pair: the run stops before the last character.
      {"**abc", "abc", {{0, 2}}},
      {"**ab*", "ab*", {{0, 2}}},
      {"**a**", "a", {{0, 1}}},
      {"**a*b** c", "a*b c", {{0, 3}}},
      {"**One** and **two**", "One and two", {{0, 3}, {8, 11}}},
      // Positions count characters, not bytes.
      {"Plan **Gr\u00FC\u00DFe** today", "Plan Gr\u00FC\u00DFe today", {{5, 10}}},
      {"\u732E\u7ACB **\u30EC\u30B7\u30D4**", "\u732E\u7ACB \u30EC\u30B7\u30D4", {{3, 6}}},
  };
  for (const auto& c : cases) {
    const AccentedText got = parse_accent_markers(c.headline, "#4ade80");
    EXPECT_EQ(got.text, c.text) << c.headline;
    std::vector<StyleRun> want;
    // Each range carries the colour passed to the parser; the headline itself has no say in it.
    for (const auto& [start, end] : c.runs) want.push_back({start, end, "#4ade80"});
    EXPECT_EQ(got.runs, want) << c.headline;
  }
}

TEST(AccentMarkers, RunAsJsonObject) {
  const AccentedText got = parse_accent_markers("Track your **workouts** easily", "#ff0000");
  ASSERT_EQ(got.runs.size(), 1u);
  // The ranges are written with the names start, end and fill, in alphabetical order as in other
  // JSON here.
  EXPECT_EQ(json::to_compact(got.runs[0].to_json()), R"({"end":19,"fill":"#ff0000","start":11})");
}

// ---- translation -------------------------------------------------------------------------

class TranslateScreensTest : public testing::ListingOpsTest {
 protected:
  // Unlike the rewrite, the language may be a name or a code, because it is put into the prompt
  // without a lookup.
  std::expected<Pairs, std::string> run(const Pairs& els, std::string_view language = "German") {
    return translate_screenshot_texts(config_, els, language, nullptr, options_);
  }
};

TEST_F(TranslateScreensTest, RequestBodyIsExact) {
  // Two elements are sent and one comes back. The missing one is neither an error nor filled in
  // with its original text.
  ai_.push_content(R"([{"id": "el_1", "text": "食事"}])");
  const Pairs els = {{"el_1", "Plan your \"meals\"\nweekly"}, {"el_2", "Gr\u00FC\u00DFe {0}"}};
  EXPECT_EQ(outcome(run(els, "Japanese")), "ok:el_1=食事");
  EXPECT_EQ(only_call().request.body, testing::golden("screenshot_translate_request.json"));
}

TEST_F(TranslateScreensTest, NoElementsNoRequest) {
  EXPECT_EQ(outcome(run({})), "ok:");
  EXPECT_EQ(ai_.chat_count(), 0u);
  EXPECT_THAT(op_logs(), IsEmpty());
}

TEST_F(TranslateScreensTest, LogsAndUsage) {
  // The ids in the reply don't belong to the elements sent. They are taken all the same, so a
  // caller has to match them against its own.
  ai_.push_content(R"([{"id": "a", "text": "A"}, {"id": "b", "text": "B"}])",
                   test::AiUsage{1, 1, 2});
  ASSERT_TRUE(translate_screenshot_texts(config_, elements(3), "de", database(), options_));
  EXPECT_THAT(op_logs(), ElementsAre("INFO Translating screenshot texts via AI",
                                     "INFO Screenshot text translation complete"));
  const auto start = logs_.find("Translating screenshot texts via AI");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->field("count"), "3");
  EXPECT_EQ(start->field("target_language"), R"("de")");
  // Counts the entries that came back, while the count in the start line is the number of elements
  // sent.
  EXPECT_EQ(logs_.find("Screenshot text translation complete")->field("count"), "2");
  EXPECT_THAT(usage_rows(),
              ElementsAre(testing::UsageRow{"screenshot_translate", 1, 1, 2, "test-model"}));
  // The language goes into the prompt as given.
  EXPECT_THAT(only_call().system(), HasSubstr("text elements to de.\n"));
}

TEST_F(TranslateScreensTest, Replies) {
  struct Case {
    std::string name;
    std::string content;
    std::string outcome;
  };
  // An entry needs a string id and a string text; otherwise it is dropped and the rest are kept.
  // Additional members are ignored. Repeated ids are not merged, and a raw line break inside a
  // text becomes a blank.
  const std::vector<Case> cases = {
      {"fenced", "```json\n[{\"id\": \"el_1\", \"text\": \"Hallo\"}]\n```", "ok:el_1=Hallo"},
      {"trailing_comma", R"([{"id": "el_1", "text": "Hallo"},])", "ok:el_1=Hallo"},
      {"raw_line_break", "[{\"id\": \"el_1\", \"text\": \"Hallo\nWelt\"}]", "ok:el_1=Hallo Welt"},
      {"bad_entries_skipped",
       R"([{"id": "el_1", "text": 5}, {"text": "no id"}, "x", null, {"id": "el_2", "text": "Zwei", "x": 1}, {"id": 3, "text": "t"}])",
       "ok:el_2=Zwei"},
      {"ids_as_given", R"([{"id": "zz", "text": "A"}, {"id": "zz", "text": "B"}])", "ok:zz=A|zz=B"},
      {"empty_array", "[]", "ok:"},
  };
  for (const auto& c : cases) {
    ai_.push_content(c.content);
    EXPECT_EQ(outcome(run(elements(2))), c.outcome) << c.name;
  }
}

TEST_F(TranslateScreensTest, UnreadableRepliesFail) {
  // A single object instead of an array, an array cut off in a string, and plain prose. The cut
  // array fails outright: the repair that listings get is not applied here.
  for (std::string raw : {R"({"id": "el_1", "text": "Hallo"})", R"([{"id": "el_1", "text": "Hal)",
                          "Here is the translation: Hallo"}) {
    logs_.clear();
    // The fence must be gone before the text is read and logged, as the raw field is compared with
    // the bare text.
    ai_.push_content("```\n" + raw + "\n```");
    // Repeats the reading steps, control characters first and then decoding into an array, so the
    // expected error has the reader's own wording.
    const std::string reader_error =
        json::decode_text<std::vector<nlohmann::json>>(sanitize_json_control_chars(raw)).error();
    EXPECT_EQ(outcome(run(elements(1))), "err:Failed to parse translation JSON: " + reader_error);
    const auto error = logs_.find("Failed to parse translation JSON");
    ASSERT_TRUE(error) << raw;
    EXPECT_EQ(error->level, logging::Level::Error);
    EXPECT_EQ(error->field("error"), reader_error);
    EXPECT_EQ(error->field("raw"), logging::quoted(raw));
  }
}

}  // namespace
}  // namespace kavrel::ai
