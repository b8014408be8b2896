// The shared reply-to-list chain, the keyword filter and prompt filling, on their own.
#include "ai/reply_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/template_fill.h"

namespace kavrel::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The two texts serve different readers. The cleaned one has lost its fences but keeps the tab and
// trailing comma; the sanitized one turns the tab into a space and removes the comma, so that
// strict JSON reading can accept it.
TEST(CleanReply, FencesGoFirstThenSanitizing) {
  const auto reply = clean_reply("```json\n[\"a\tb\", \"c\",]\n```");
  EXPECT_EQ(reply.cleaned, "[\"a\tb\", \"c\",]");
  EXPECT_EQ(reply.sanitized, "[\"a b\", \"c\"]");
}

// Names the reader expected to deliver the items as well as the items themselves, because two
// readers could give the same list for different reasons.
struct ChainCase {
  std::string name;
  std::string content;
  ListSource source;
  std::vector<std::string> items;
  bool strict_failed;
};

class ChainTable : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainTable, ReadsInOrder) {
  const auto& c = GetParam();
  const ReplyList list = read_reply_list(c.content);
  EXPECT_EQ(list.source, c.source);
  EXPECT_EQ(list.items, c.items);
  // The strict reader's error is kept even when a later reader succeeds, since callers log it in
  // their warning. It must be empty exactly when the strict reading worked.
  EXPECT_EQ(!list.json_error.empty(), c.strict_failed) << list.json_error;
}

// The order is strict array, repaired array, then text lines. An empty array ends the chain at the
// first step, whereas an empty text runs through to the line reader and yields nothing. "[1, 2]"
// fails the strict reading because its items are not strings, and ends up as one line with its
// brackets; dropping such a line is left to the keyword filter.
INSTANTIATE_TEST_SUITE_P(
    Replies, ChainTable,
    ::testing::Values(
        ChainCase{"array", R"(["a", "b"])", ListSource::JsonArray, {"a", "b"}, false},
        ChainCase{"empty_array", "[]", ListSource::JsonArray, {}, false},
        ChainCase{"fenced", "```json\n[\"a\"]\n```", ListSource::JsonArray, {"a"}, false},
        ChainCase{"trailing_comma", "[\"a\",\n]", ListSource::JsonArray, {"a"}, false},
        ChainCase{"raw_line_break_in_string", "[\"a\nb\"]", ListSource::JsonArray, {"a b"}, false},
        ChainCase{"cut_off", R"(["aa", "bb", "c)", ListSource::RepairedArray, {"aa", "bb"}, true},
        ChainCase{
            "numbered_lines", "1. aa\n2) bb\n- cc", ListSource::TextList, {"aa", "bb", "cc"}, true},
        ChainCase{"numbers", "[1, 2]", ListSource::TextList, {"[1, 2]"}, true},
        ChainCase{"empty", "", ListSource::TextList, {}, true},
        ChainCase{"only_fences", "```json\n```", ListSource::TextList, {}, true},
        // An unclosed fence stays in the text; its line is markup, not an item.
        ChainCase{"unclosed_fence_lines", "```\naa\nbb", ListSource::TextList, {"aa", "bb"}, true},
        ChainCase{"unclosed_fence_array",
                  "```json\n[\"aa\", \"bb\"]",
                  ListSource::TextList,
                  {"[\"aa\", \"bb\"]"},
                  true}),
    [](const auto& info) { return info.param.name; });

// Sanitizing reads an unmatched quotation mark as an open string and blanks the line breaks
// after it; the line reader must see the lines as the model wrote them.
TEST(ReplyChain, LineReaderReadsTheCleanedText) {
  // The opening quote is never closed. Read from the sanitized text, the three lines would merge
  // into one item of 36 characters, short enough to pass the filter's limit of 40 as a single
  // false keyword.
  const std::string content = "\"meal planner\nrecipe app\ngrocery list";
  const ReplyList list = read_reply_list(content);
  ASSERT_EQ(list.source, ListSource::TextList);
  EXPECT_THAT(list.items, ElementsAre("meal planner", "recipe app", "grocery list"));
  EXPECT_EQ(list.text.sanitized.find('\n'), std::string::npos);  // what it would have seen
}

TEST(ReplyChain, StrictReadingErrorCarriesItsPosition) {
  // Columns count from 1 and point at the offending character: in ["a", 1] the digit is the
  // seventh. Empty input reports column 0, as no character was read.
  EXPECT_EQ(read_string_array("[\"a\", 1]").error(),
            "invalid type: integer `1`, expected a string at line 1 column 7");
  EXPECT_EQ(read_string_array("").error(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(read_string_array("[\"a\"] and more").error(),
            "trailing characters at line 1 column 7");
}

struct FilterCase {
  std::string candidate;
  std::string language;
  std::string kept;  // "" = dropped
};

// Trimming comes before the length check, so " a " counts as one character and is dropped. Lengths
// from 2 to 40 pass, counted in characters and not bytes: forty Japanese letters take 120 bytes
// and are still accepted. The wide space and the no-break space are trimmed too.
TEST(KeywordFilter, Rules) {
  const std::string forty(40, 'a');
  const std::string japanese_forty = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xE3\x81\x82";  // あ
    return s;
  }();
  const std::vector<FilterCase> cases = {
      {"  Meal Planner ", "en", "Meal Planner"},
      {"\u3000meal planner\u00A0", "en", "meal planner"},
      {"a", "en", ""},
      {" a ", "en", ""},
      {"ab", "en", "ab"},
      {forty, "en", forty},
      {forty + "a", "en", ""},
      {japanese_forty, "ja", japanese_forty},
      {japanese_forty + "\xE3\x81\x82", "ja", ""},
      {"meal \"planner\"", "en", ""},
      {"[meal planner", "en", ""},
      {"meal planner]", "en", ""},
      {"{meal}", "en", ""},
      {"meal}", "en", ""},
      {"献立 アプリ", "en", ""},
      {"meal 献立", "de", ""},
      {"献立 アプリ", "ja", "献立 アプリ"},
      {"meal planner", "ja", ""},
      {"식단 플래너", "ko", "식단 플래너"},
      {"meal planner", "ko", ""},
      {"Essensplaner", "de", "Essensplaner"},
  };
  for (const auto& c : cases) {
    // Mapping a dropped candidate to "" is unambiguous, because an accepted keyword has at least
    // two characters.
    EXPECT_EQ(accept_keyword(c.candidate, c.language).value_or(""), c.kept)
        << c.candidate << " / " << c.language;
  }
  // Order and repeats are kept, and trimming can create further repeats.
  EXPECT_THAT(filter_keywords({"ab", "a", " ab ", "ab"}, "en"), ElementsAre("ab", "ab", "ab"));
  EXPECT_THAT(filter_keywords({}, "en"), IsEmpty());
}

TEST(DebugList, QuotesEachItem) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"a", "b \"c\""}), R"(["a", "b \"c\""])");
}

TEST(FillTemplate, OrderAndRepeats) {
  // Each {} takes the next value, while {0} reads the first value without moving that position.
  // Here the three {} give German, de, de, and both {0} give German in between.
  EXPECT_EQ(fill_template("{} ({}) {0}-x {0} ({})", {"German", "de", "de"}),
            "German (de) German-x German (de)");
  EXPECT_EQ(fill_template("in {} ... which is {0} ... [{}]", {"en", "a, b"}),
            "in en ... which is en ... [a, b]");
  // Values are copied as they are; braces in them are not placeholders.
  EXPECT_EQ(fill_template("{}:{}", {"{0}", "{}"}), "{0}:{}");
  // Braces of the template that are no placeholder stay; so does a placeholder without value.
  EXPECT_EQ(fill_template("{x} {} {5} {", {"v"}), "{x} v {5} {");
  EXPECT_EQ(fill_template("", {}), "");
}

}  // namespace
}  // namespace kavrel::ai
