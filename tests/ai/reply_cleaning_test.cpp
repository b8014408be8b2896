/*
 * Checks the helpers that turn loosely formatted model text into usable data: stripping fences and
 * markdown, making near-JSON legal, recovering truncated arrays and objects, splitting plain lists
 * and judging a keyword's language. The text-to-text helpers run over tables of TextCase rows, one
 * test for each row. The repair helpers return an optional, which is empty both when nothing could
 * be saved and when the input was already complete. Object repair also logs which of its two ways
 * worked, and a capture made before the call lets tests read that. No test depends on another's
 * state.
 */
#include "ai/reply_cleaning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/capture.h"

namespace kavrel::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// The name becomes part of the test name, so GoogleTest needs it to be unique within its suite and
// made of letters, digits and underscores.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failure message would show the struct as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// ---- fences -------------------------------------------------------------------------

class StripFences : public ::testing::TestWithParam<TextCase> {};

TEST_P(StripFences, Golden) {
  EXPECT_EQ(strip_markdown_fences(GetParam().input), GetParam().expected);
}

// An opening fence goes only together with a closing one, and only at the very first byte: after a
// space it stays, although the closing fence is dropped and the space trimmed. A closing fence
// also goes by itself, but three backticks alone stay, since they cannot serve as both ends; six
// can, and leave nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripFences,
    ::testing::Values(TextCase{"json_fence", "```json\n[\"a\", \"b\"]\n```", "[\"a\", \"b\"]"},
                      TextCase{"plain_fence", "```\n{\"x\": 1}\n```", "{\"x\": 1}"},
                      TextCase{"opening_only", "```json\n[\"a\"]\n", "```json\n[\"a\"]"},
                      TextCase{"space_before_opening", " ```json\n[1]\n```", "```json\n[1]"},
                      TextCase{"closing_only", "[1, 2]\n```", "[1, 2]"},
                      TextCase{"upper_case_json_is_plain_fence", "```JSON\n[1]\n```", "JSON\n[1]"},
                      TextCase{"no_fence_trimmed", "  \n[1]\t\n", "[1]"},
                      TextCase{"lone_fence", "```", "```"}, TextCase{"two_fences", "``````", ""},
                      TextCase{"unicode_space_trimmed", "\u00a0```\nx\n```", "```\nx"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sanitise -----------------------------------------------------------------------

class Sanitize : public ::testing::TestWithParam<TextCase> {};

TEST_P(Sanitize, Golden) {
  EXPECT_EQ(sanitize_json_control_chars(GetParam().input), GetParam().expected);
}

// A comma goes only if a closing bracket or brace follows, with nothing but whitespace between,
// and that whitespace stays: "1,\n  }" becomes "1\n  }". Inside strings commas stay and each raw
// control character becomes one space, unless a backslash stands before it. The text is scanned,
// not parsed, so plain prose loses a comma before "]" too. The literal with \x7f is split because
// the b after it would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sanitize,
    ::testing::Values(
        TextCase{"comma_before_bracket", "[\"a\", \"b\",]", "[\"a\", \"b\"]"},
        TextCase{"comma_before_brace_after_space", "{\"a\": 1,\n  }", "{\"a\": 1\n  }"},
        TextCase{"comma_in_string_stays", "[\"a,]\", \"b\"]", "[\"a,]\", \"b\"]"},
        TextCase{"raw_newline_in_string", "{\"a\": \"x\ny\"}", "{\"a\": \"x y\"}"},
        TextCase{"raw_tab_in_string", "[\"x\ty\"]", "[\"x y\"]"},
        TextCase{"newline_between_values_stays", "[\"x\",\n\"y\"]", "[\"x\",\n\"y\"]"},
        TextCase{"escape_sequence_untouched", "[\"x\\ny\"]", "[\"x\\ny\"]"},
        TextCase{"escaped_quote_keeps_string_open", "[\"a\\\",]\"]", "[\"a\\\",]\"]"},
        TextCase{"escaped_raw_control_copied", "[\"a\\\nb\"]", "[\"a\\\nb\"]"},
        TextCase{"c1_control_in_string", "[\"a\u0085b\"]", "[\"a b\"]"},
        TextCase{"del_in_string",
                 "[\"a\x7f"
                 "b\"]",
                 "[\"a b\"]"},
        TextCase{"comma_at_end_stays", "[1, 2],", "[1, 2],"},
        TextCase{"comma_then_only_space_stays", "[1,  \n", "[1,  \n"},
        TextCase{"not_json_at_all", "hello, ]world, x", "hello ]world, x"},
        TextCase{"invalid_utf8_kept", "[\"\xff\"],", "[\"\xff\"],"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- array repair -------------------------------------------------------------------

TEST(RepairArray, CutAfterFirstLetterOfThirdGivesFirstTwo) {
  // The unfinished "c" is dropped rather than closed, so no half word gets through as an element.
  EXPECT_THAT(repair_truncated_json_array("[\"a\", \"b\", \"c"),
              ::testing::Optional(ElementsAre("a", "b")));
}

// A complete array also gives none, so an empty result does not mean that the input is bad JSON.
// Numbers are not recovered: the elements have to be strings.
TEST(RepairArray, GivesNone) {
  const std::vector<std::string> inputs = {
      "",
      "   ",
      "[\"a\", \"b\"]",          // already complete
      "[1, 2, 3",                // numbers
      "{\"a\": \"b\"",           // not an array
      "[\"",                     // nothing complete
      "[\"only one \\\"quoted",  // the only element holds the escaped quote
  };
  for (const auto& input : inputs) {
    EXPECT_EQ(repair_truncated_json_array(input), std::nullopt) << input;
  }
}

TEST(RepairArray, EscapedQuoteAtEndLosesItsElement) {
  // The input ends in a quote, but an escaped one, so the third string is still open and is lost.
  // The escaped quotes in the second are inside a finished string and come out decoded.
  EXPECT_THAT(repair_truncated_json_array("[\"a\", \"b \\\"c\\\" d\", \"e \\\""),
              ::testing::Optional(ElementsAre("a", "b \"c\" d")));
}

TEST(RepairArray, LastCompleteStringMustLieWithin199Bytes) {
  // The head has 7 bytes. With 198 more the input has 205, and a cut of 199 leaves the 6 bytes up
  // to the space. With 199 more it has 206, and the same cut leaves 7, which still include the
  // opening quote.
  std::string head = "[\"a\", \"";
  // The candidate that works ends at the space after the comma: a cut of 199 with 198
  // bytes of the unfinished string, a cut of 200 (never tried) with 199.
  EXPECT_THAT(repair_truncated_json_array(head + std::string(198, 'x')),
              ::testing::Optional(ElementsAre("a")));
  EXPECT_EQ(repair_truncated_json_array(head + std::string(199, 'x')), std::nullopt);
}

TEST(RepairArray, MultiByteCharactersNearTheCut) {
  // Every cut that falls inside "é" or "日本" is skipped, never split.
  EXPECT_THAT(repair_truncated_json_array("[\"café\", \"日本\", \"日本"),
              ::testing::Optional(ElementsAre("café", "日本")));
  // Whitespace before the bracket and after the last comma does no harm, and no element is lost
  // when the cut falls between two of them.
  EXPECT_THAT(repair_truncated_json_array("  [\"a\",\n  \"b\",\n"),
              ::testing::Optional(ElementsAre("a", "b")));
}

// ---- object repair ------------------------------------------------------------------

TEST(RepairObject, FirstTryCutsBackToCompleteValue) {
  // The capture has to exist before the call, or the warning would be missed.
  logging::CaptureGuard logs;
  // The input has 33 characters; without the last 15 it ends at the comma after "Hello". The
  // subtitle is dropped with its key, because its value was not finished.
  auto value = repair_truncated_json_object("{\"title\": \"Hello\", \"subtitle\": \"W");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, nlohmann::json({{"title", "Hello"}}));
  auto event = logs.find("Repaired truncated JSON object (stripped 15 chars from end)");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->level, logging::Level::Warn);
  EXPECT_EQ(event->target, "kavrel::ai");
}

TEST(RepairObject, SecondTryClosesLongOpenString) {
  logging::CaptureGuard logs;
  // The unfinished value is long enough that cutting back does not get past it. The open string is
  // closed instead, so nothing is stripped and the text is kept as far as it came.
  std::string long_value(600, 'z');
  auto value = repair_truncated_json_object("{\"title\": \"T\", \"body\": \"" + long_value);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, nlohmann::json({{"title", "T"}, {"body", long_value}}));
  EXPECT_TRUE(
      logs.find("Repaired truncated JSON object by closing open string (stripped 0 chars)"));
}

TEST(RepairObject, SecondTryAfterANumber) {
  // Here the finished value before the open string is a number. The short "abc" is closed and
  // kept, while the short "W" after a finished string was cut off with its key.
  auto value = repair_truncated_json_object("{\"n\": 5, \"s\": \"abc");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, nlohmann::json({{"n", 5}, {"s", "abc"}}));
}

TEST(RepairObject, GivesNone) {
  // As with arrays, a complete object gives none. The others are not objects or hold no finished
  // key and value to keep.
  const std::vector<std::string> inputs = {"", "{", "{\"a\": 1}", "[\"a\"", "{\"", "{5"};
  for (const auto& input : inputs) {
    EXPECT_EQ(repair_truncated_json_object(input), std::nullopt) << input;
  }
}

TEST(RepairObject, MultiByteCharactersNearTheCut) {
  // The second value has whole characters but no closing quote, so the whole pair goes and only
  // the finished one is left.
  auto value = repair_truncated_json_object("{\"a\": \"日本\", \"b\": \"語語");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, nlohmann::json({{"a", "日本"}}));
}

// ---- text list ----------------------------------------------------------------------

TEST(ParseTextList, NumberedBulletedQuoted) {
  // One line for each kind of marker. The carriage return goes along with the line end, and the
  // blank line gives no item.
  EXPECT_THAT(parse_text_list("1. apple\r\n2) banana\n- cherry\n\n\"date\"\n"),
              ElementsAre("apple", "banana", "cherry", "date"));
}

TEST(ParseTextList, RemovalsDoNotSkipSpaces) {
  // Only one marker is taken off: after "1." comes a space, so the dash behind it stays. Leading
  // digits go even without a dot, which turns "3d" into "d". Lines that hold nothing but a number
  // or a marker leave nothing and give no item.
  EXPECT_THAT(parse_text_list("1. - word\n3d printer\n'single'\n* star\n42\n  7.  "),
              ElementsAre("- word", "d printer", "single", "star"));
}

TEST(ParseTextList, LengthLimit) {
  // 99 characters pass and 100 do not. The longer line is left out whole, not shortened.
  std::string line99(99, 'a');
  std::string line100(100, 'b');
  EXPECT_THAT(parse_text_list(line100 + "\n" + line99), ElementsAre(line99));
  EXPECT_THAT(parse_text_list(""), IsEmpty());
}

// ---- markdown -----------------------------------------------------------------------

class StripMarkdown : public ::testing::TestWithParam<TextCase> {};

TEST_P(StripMarkdown, Golden) {
  EXPECT_EQ(strip_markdown_from_text(GetParam().input), GetParam().expected);
}

// Hashes count only at the very start of a line, and a line of one hash becomes empty but is not
// removed. Double markers go while single ones stay. A bracket is a link only if "(" follows its
// "]" at once: in "[a][b](u)" the first pair stays and the second becomes b. Without a closing
// parenthesis the rest of the text is taken as the address and dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripMarkdown,
    ::testing::Values(TextCase{"heading", "## Title\nbody", "Title\nbody"},
                      TextCase{"hash_tag", "#tag", "tag"},
                      TextCase{"hash_after_space", " # not a heading", " # not a heading"},
                      TextCase{"lines_kept", "a\n\n#\nb\n", "a\n\n\nb\n"},
                      TextCase{"bold_and_underline", "**bold** and __under__ *it* _x_",
                               "bold and under *it* _x_"},
                      TextCase{"link", "see [docs](https://x.example/a) now", "see docs now"},
                      TextCase{"bracket_then_space", "[tag] word", "[tag] word"},
                      TextCase{"bracket_then_bracket", "[a][b](u)", "[a]b"},
                      TextCase{"image", "![alt](img.png)", "!alt"},
                      TextCase{"bracket_at_end", "x [y]", "x [y]"},
                      TextCase{"no_closing_bracket", "x [y z", "x [y z"},
                      TextCase{"no_closing_paren", "[t](never", "t"},
                      TextCase{"unicode", "## Über\n[日本](u)", "Über\n日本"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- languages ----------------------------------------------------------------------

TEST(LangCodeToName, TableAndPassThrough) {
  // Codes are matched exactly, so "EN" is not "en". A code without an entry, such as "pt-BR" or
  // the empty one, comes back as it was.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en", "English"}, {"fil", "Filipino"}, {"no", "Norwegian"},
      {"ms", "Malay"},   {"pt-BR", "pt-BR"},  {"EN", "EN"},
      {"", ""},          {"zh", "zh"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(lang_code_to_name(code), name) << code;
}

TEST(IsKeywordInLanguage, ScriptCheck) {
  struct Case {
    std::string keyword;
    std::string lang;
    bool expected;
  };
  // For ja and ko one matching character is enough, as in "abc、", so an empty keyword fails there
  // but passes for en. Hangul also passes for ja. The characters U+F900 and U+D7B0 pin which
  // blocks count for ko, and bytes that are not UTF-8 match nothing.
  const std::vector<Case> cases = {
      {"ひらがな", "ja", true}, {"日本語", "ja", true},  {"日本語", "en", false},
      {"hello", "ko", false},   {"hello", "de", true},   {"한국어", "ko", true},
      {"한국어", "ja", true},   {"日本語", "zh", false}, {"", "ja", false},
      {"", "ko", false},        {"", "en", true},        {"abc、", "ja", true},
      {"\uF900", "ko", true},   {"\uD7B0", "ko", false}, {"\xff\xfe", "ja", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_keyword_in_language(c.keyword, c.lang), c.expected)
        << c.keyword << " / " << c.lang;
  }
}

}  // namespace
}  // namespace kavrel::ai
