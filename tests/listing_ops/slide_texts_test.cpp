// New headlines for the text elements of screenshot slides, against the scripted AI server
// and a real database (which records the request's usage).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "json/json.h"
#include "listing_ops/listing_ops.h"
#include "support/ai/ai_fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::listing_ops {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Rules = SlideTextRules;

// One slide with the given elements (JSON texts).
std::string slides(const std::vector<std::string>& elements) {
  // Builds compact JSON. Rewritten documents come out compact with sorted keys, so the same helper
  // also forms expected outputs, provided the elements passed in have their keys sorted.
  std::string out = R"([{"elements":[)";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += elements[i];
  }
  return out + "]}]";
}

// Both arguments are pasted in as they are: props must be valid JSON, and the id must need no
// escaping.
std::string text_element(std::string_view id, std::string_view props) {
  return R"({"id":")" + std::string(id) + R"(","props":)" + std::string(props) +
         R"(,"type":"text"})";
}

// Gives the tests one database and two ways into the same rewrite. The lenient call always returns
// a document and falls back to its input on failure, while the strict call returns an error;
// comparing them on one input shows where the rules differ.
class SlideTexts : public ai::testing::AiOpsTest {
 protected:
  SlideTexts() {
    auto opened = db::Database::init(dir_.path());
    // A constructor can't use the ASSERT macros, so a failed open is raised as an exception, which
    // fails the test before its body runs.
    if (!opened) throw std::runtime_error(opened.error().message);
    db_.emplace(std::move(*opened));
  }

  std::string lenient(std::string_view input, std::string_view language = "en") {
    return rewrite_slides_for_language(input, "FitPro \u2014 Track workouts", {"fitness"}, language,
                                       config_, *db_, options_);
  }
  std::expected<std::string, std::string> strict(std::string_view input) {
    return rewrite_slide_texts(Rules::Strict, input, "FitPro", {"fitness"}, "en", config_, &*db_,
                               options_);
  }
  // The numbered lines the model was shown, "N. [role] max C chars..." (one per entry).
  std::vector<std::string> limit_lines() const {
    std::vector<std::string> out;
    const std::string system = only_call().system();
    std::size_t start = system.find("Character limits:\n");
    if (start == std::string::npos) return out;
    // 18 is the length of the heading searched for above: 17 characters and the newline.
    start += 18;
    while (true) {
      const std::size_t end = system.find('\n', start);
      const std::string line = system.substr(start, end - start);
      // The list ends at a blank line or at the instruction that starts with "Reply".
      if (line.empty() || line.starts_with("Reply")) break;
      out.push_back(line);
      start = end + 1;
    }
    return out;
  }

  // Declared before the database so that it is destroyed after it: members go in reverse order,
  // and the files must outlive the open database.
  test::TempDir dir_;
  std::optional<db::Database> db_;
};

TEST_F(SlideTexts, InputsWithoutTextsComeBackUnchangedWithoutARequest) {
  struct Case {
    std::string input;
    std::string why;
  };
  // An element is collected when its type is exactly "text", its id is a string and its props are
  // an object with usable text. In the last element of the long case `content` is a number; as the
  // key is present, the older `text` key is not consulted.
  const Case cases[] = {
      {"", "empty text"},
      {"[]", "empty array"},
      {R"({"elements":[]})", "an object"},
      {"not json", "not JSON"},
      {R"([{"elements":[{"id":"a","type":"text","props":{"content":"x"}}]})", "not closed"},
      {R"([ {"elements": [ {"id":"img","type":"image","props":{"src":"data:x"}} ]} ])",
       "no text element (spacing kept)"},
      {slides({R"({"id":"t","type":"Text","props":{"content":"Capital type"}})",
               R"({"id":7,"type":"text","props":{"content":"Number id"}})",
               R"({"id":"p","type":"text","props":"not an object"})",
               R"({"id":"e","type":"text","props":{"content":""}})",
               R"({"id":"n","type":"text","props":{"content":5,"text":"fallback not used"}})"}),
       "nothing collectable"},
      {R"([1, "x", null, {"elements": {"id":"t"}}])", "slides that are no slides"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Compares bytes, so the spacing of the input must survive too: the document is handed back
    // and not written anew.
    EXPECT_EQ(lenient(c.input), c.input);
  }
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(SlideTexts, AccentedWordBecomesOneRunInTheElementsAccentStyle) {
  // "Track your " has 11 characters and "workouts" 8, hence the run from 11 to 19. Its style is
  // that of the second old run, the first whose fill is a string; the old positions, the third run
  // and the unknown key `extra` are dropped. The limit of 17 is the length of "Old headline here".
  ai_.push_content("1. Track your **workouts** easily");
  const std::string input = slides({text_element(
      "h1",
      R"({"content":"Old headline here","fontSize":96,"styledRuns":[)"
      R"({"start":0,"end":3,"fill":7},{"start":4,"end":12,"fill":"#ff0000","fontWeight":800,)"
      R"("fontStyle":"italic","underline":false,"extra":1},{"start":13,"end":17,"fill":"#00ff00"}]})")});
  EXPECT_EQ(lenient(input),
            R"([{"elements":[{"id":"h1","props":{"content":"Track your workouts easily",)"
            R"("fontSize":96,"styledRuns":[{"end":19,"fill":"#ff0000","fontStyle":"italic",)"
            R"("fontWeight":800,"start":11,"underline":false}]},"type":"text"}]}])");
  EXPECT_THAT(limit_lines(),
              ::testing::ElementsAre("1. [main value proposition] max 17 chars [has accent]"));
}

TEST_F(SlideTexts, RunPositionsAreUtf16OffsetsOfTheContent) {
  // U+1F3CB takes two UTF-16 units, U+FE0F one: "heavy" starts at scalar 8, unit 9.
  ai_.push_content("1. \U0001F3CB\uFE0F Lift **heavy** today\n2. \u00FCber **alles**");
  const std::string input =
      slides({text_element("a", R"({"content":"Old one","styledRuns":[{"fill":"#111"}]})"),
              text_element("b", R"({"content":"Old two","styledRuns":[{"fill":"#222"}]})")});
  auto out = json::parse(lenient(input));
  ASSERT_TRUE(out) << out.error();
  const auto& a = (*out)[0]["elements"][0]["props"];
  EXPECT_EQ(a["content"], "\U0001F3CB\uFE0F Lift heavy today");
  EXPECT_EQ(a["styledRuns"].dump(), R"([{"end":14,"fill":"#111","start":9}])");
  // The ü takes two bytes in UTF-8 but one UTF-16 unit, so "alles" starts at 5; a byte offset
  // would say 6.
  const auto& b = (*out)[0]["elements"][1]["props"];
  EXPECT_EQ(b["content"], "\u00FCber alles");
  EXPECT_EQ(b["styledRuns"].dump(), R"([{"end":10,"fill":"#222","start":5}])");
}

TEST(Utf16Offset, CountsSurrogatePairsTwice) {
  struct Case {
    std::string text;
    std::size_t scalar;
    std::size_t units;
  };
  // An offset past the end stops at the text's length: scalar 9 of "abc" gives 3. In the case with
  // two emoji, three scalars make 1 + 2 + 2 = 5 units.
  const Case cases[] = {
      {"abc", 0, 0},
      {"abc", 2, 2},
      {"abc", 3, 3},
      {"abc", 9, 3},
      {"\u00E9t\u00E9", 2, 2},
      {"\U0001F600x", 1, 2},
      {"\U0001F600x", 2, 3},
      {"a\U0001F600\U0001F600b", 3, 5},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_offset(c.text, c.scalar), c.units) << c.text << " @" << c.scalar;
  }
}

TEST_F(SlideTexts, ElementsWithoutAFilledRunLoseTheMarkers) {
  // The second line has three asterisks on either side: two form the marker and are removed, the
  // third stays as text, giving "Shop *smart*".
  ai_.push_content("1. Plan **your** meals\n2. Shop ***smart***\n3. Cook");
  const std::string input =
      slides({text_element("a", R"({"content":"One","styledRuns":[{"start":0,"end":1}]})"),
              text_element("b", R"({"content":"Two","styledRuns":[{"fill":null},{"fill":3}]})"),
              text_element("c", R"({"content":"Three"})")});
  // The old runs are cleared as well, since their positions belong to the replaced text; an
  // element that had no styledRuns gains an empty list.
  EXPECT_EQ(
      lenient(input),
      slides({R"({"id":"a","props":{"content":"Plan your meals","styledRuns":[]},"type":"text"})",
              R"({"id":"b","props":{"content":"Shop *smart*","styledRuns":[]},"type":"text"})",
              R"({"id":"c","props":{"content":"Cook","styledRuns":[]},"type":"text"})"}));
  // None of them had a fill, so none was marked for an accent.
  EXPECT_THAT(only_call().system(), Not(HasSubstr("[has accent]")));
}

TEST_F(SlideTexts, FewerLinesThanEntriesChangeTheFirstOnes) {
  // The lines without a number are skipped, which leaves one headline for two entries. The second
  // element keeps its text and its run untouched.
  ai_.push_content("Here you go:\n1. New first\nthanks");
  const std::string second =
      R"({"id":"b","props":{"content":"Keep me","styledRuns":[{"end":4,"fill":"#abc","start":0}]},"type":"text"})";
  const std::string input = slides({text_element("a", R"({"content":"Old first"})"), second});
  EXPECT_EQ(lenient(input),
            slides({R"({"id":"a","props":{"content":"New first","styledRuns":[]},"type":"text"})",
                    second}));
}

TEST_F(SlideTexts, SurplusLinesChangeNothing) {
  ai_.push_content("1. Only one\n2. Extra line\n3. Another thing");
  const std::string input = slides({text_element("a", R"({"content":"Old"})")});
  EXPECT_EQ(lenient(input),
            slides({R"({"id":"a","props":{"content":"Only one","styledRuns":[]},"type":"text"})"}));
}

TEST_F(SlideTexts, DuplicateIdsShareTheLastTextAndTheLastStyle) {
  // Both elements are sent as entries of their own, but results are looked up by id, so the later
  // one replaces the earlier for both. "Second" covers 0 to 6 in the style of the second element.
  ai_.push_content("1. **First** one\n2. **Second** one");
  const std::string input = slides(
      {text_element("t", R"({"content":"A","styledRuns":[{"fill":"#red"}]})"),
       text_element("t", R"({"content":"B","styledRuns":[{"fill":"#blue","underline":true}]})")});
  const std::string element =
      R"({"id":"t","props":{"content":"Second one","styledRuns":[{"end":6,"fill":"#blue","start":0,"underline":true}]},"type":"text"})";
  EXPECT_EQ(lenient(input), slides({element, element}));
}

TEST_F(SlideTexts, OlderTextKeyAndBlankContentAreReadOnlyByTheLenientRules) {
  // The first element has its text under the older key, the second consists of blanks. The new
  // headline goes to `content`, and `text` stays as it was. The limits count the old texts: 11
  // characters for "Older slide", 3 for the blanks.
  const std::string input = slides({text_element("old", R"({"text":"Older slide"})"),
                                    text_element("blank", R"({"content":"   "})")});
  ai_.push_content("1. Newer slide\n2. Filled");
  EXPECT_EQ(
      lenient(input),
      slides(
          {R"({"id":"old","props":{"content":"Newer slide","styledRuns":[],"text":"Older slide"},"type":"text"})",
           R"({"id":"blank","props":{"content":"Filled","styledRuns":[]},"type":"text"})"}));
  EXPECT_THAT(limit_lines(), ::testing::ElementsAre("1. [main value proposition] max 11 chars",
                                                    "2. [key feature highlight] max 3 chars"));

  // The strict rules see neither: no request, the text comes back as it was.
  EXPECT_EQ(strict(input), input);
  // Still the one request of the lenient call.
  EXPECT_EQ(ai_.chat_count(), 1u);
}

TEST_F(SlideTexts, AReplyWithoutPairsStillWritesTheDocumentCompactAndSorted) {
  ai_.push_content("Sorry, I can't help with that.");
  // Spaced, unsorted input shows that the document is written anew once a reply has arrived, even
  // one that changes no text. Values keep their kind: the largest u64 stays exact and 1e2 becomes
  // the real 100.0.
  const std::string input =
      "[ {\"title\": \"S1\", \"elements\": [ {\"type\": \"text\", \"id\": \"a\", \"props\": "
      "{\"x\": 1.5, \"y\": -3, \"z\": 18446744073709551615, \"w\": 1e2, \"content\": \"Keep\"}} "
      "], \"bg\": null} ]";
  EXPECT_EQ(lenient(input),
            R"([{"bg":null,"elements":[{"id":"a","props":{"content":"Keep","w":100.0,"x":1.5,)"
            R"("y":-3,"z":18446744073709551615},"type":"text"}],"title":"S1"}])");
}

TEST_F(SlideTexts, AFailedRequestKeepsTheOriginalsAndWarns) {
  ai_.push(test::FakeAiServer::error(401, "bad key"));
  const std::string input = slides({text_element("a", R"({"content":"Keep me"})")});
  // After a failed request the input comes back as it was, not rewritten into compact form.
  EXPECT_EQ(lenient(input), input);
  const auto warning = logs_.find("Failed to rewrite screenshot texts \u2014 keeping originals");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, logging::Level::Warn);
  EXPECT_THAT(warning->field("error").value_or(""), HasSubstr("401"));

  // The strict rules hand the AI client's text on unchanged.
  ai_.push(test::FakeAiServer::error(401, "bad key"));
  auto failed = strict(input);
  ASSERT_FALSE(failed);
  // The lenient path logs the same text that the strict path returns.
  EXPECT_EQ(failed.error(), warning->field("error").value_or("?"));
}

TEST_F(SlideTexts, RepetitiveRepliesAreRefused) {
  // The repeated word sits in three different headlines, so the check looks across the whole
  // reply; within one line "now" occurs once.
  ai_.push_content("1. Go now\n2. Run now\n3. Win now");
  const std::string input =
      slides({text_element("a", R"({"content":"A"})"), text_element("b", R"({"content":"B"})"),
              text_element("c", R"({"content":"C"})")});
  // The lenient rules turn the refusal into the unchanged input, so the caller gets no message;
  // the strict call below shows the text.
  EXPECT_EQ(lenient(input), input);
  ai_.push_content("1. Go now\n2. Run now\n3. Win now");
  auto refused = strict(input);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "AI produced repetitive output ('now' repeated 3 times). Try a larger model.");
}

TEST_F(SlideTexts, StrictRulesRefuseWhatIsNotAnArray) {
  // Covers empty text, an object, a broken array, and a string that merely contains brackets.
  for (std::string_view input : {"", "{}", "[1,", "\"[]\""}) {
    auto out = strict(input);
    ASSERT_FALSE(out) << input;
    EXPECT_THAT(out.error(), ::testing::StartsWith("Invalid slides JSON: ")) << input;
    // Some detail must follow the prefix, but its wording is left open.
    EXPECT_GT(out.error().size(), std::string_view("Invalid slides JSON: ").size());
  }
  // An empty array is valid and is returned without a request.
  EXPECT_EQ(strict("[]"), "[]");
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(SlideTexts, TheRequestIsRecordedInTheUsageLog) {
  ai_.push_content("1. Fresh");
  // The result is not needed; the call is made for the prompt and the usage entry it leaves
  // behind. The code "de" has to reach the model as the language's name.
  lenient(slides({text_element("a", R"({"content":"Old"})")}), "de");
  EXPECT_THAT(only_call().system(), HasSubstr("Write ALL headlines in German"));
  EXPECT_THAT(only_call().system(), HasSubstr("FitPro \u2014 Track workouts"));
  auto usage = db_->get_ai_usage_summary(std::nullopt);
  ASSERT_TRUE(usage);
  ASSERT_EQ(usage->size(), 1u);
  // Usage is grouped under this operation name, which tells these requests apart from others in
  // the summary.
  EXPECT_EQ((*usage)[0].operation, "rewrite_screenshots");
}

TEST_F(SlideTexts, TenThousandElementsGoOutInOneRequestAndComeBackInOrder) {
  // Large enough that splitting the work into batches would show up in the request count below.
  constexpr std::size_t kCount = 10'000;
  std::vector<std::string> elements;
  for (std::size_t i = 1; i <= kCount; ++i) {
    elements.push_back(text_element("e" + std::to_string(i), R"({"content":"Old"})"));
  }
  std::string reply;
  // Numbering starts at 1, as in the prompt's list, so headline N belongs to id eN.
  for (std::size_t i = 1; i <= kCount; ++i) {
    reply += std::to_string(i) + ". Fresh " + std::to_string(i) + "\n";
  }
  ai_.push_content(reply);
  auto out = json::parse(lenient(slides(elements)));
  ASSERT_TRUE(out) << out.error();
  const auto& written = (*out)[0]["elements"];
  ASSERT_EQ(written.size(), kCount);
  // The first and last elements are compared by position: index 0 must hold headline 1 and index
  // 9999 headline 10000, so an order that sorts numbers as text would be noticed.
  EXPECT_EQ(written[0]["props"]["content"], "Fresh 1");
  EXPECT_EQ(written[kCount - 1]["id"], "e10000");
  EXPECT_EQ(written[kCount - 1]["props"]["content"], "Fresh 10000");
  EXPECT_EQ(ai_.chat_count(), 1u);
}

}  // namespace
}  // namespace kavrel::listing_ops
