/*
 * Checks the UTF-8 text helpers against ICU and against hand-written tables. The white-space
 * predicate is compared with ICU over the whole code point range, and the trim and split tables
 * then apply the same property to encoded bytes, including stray and truncated ones. Case mapping
 * runs as a parameterized table, and ASCII input is also compared with input holding an accented
 * letter. The folding tests come last and check comparison in both argument orders.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace kavrel::text {
namespace {

TEST(WhiteSpace, MatchesTheUnicodePropertyEverywhere) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // ASSERT stops at the first mismatch, so one wrong range doesn't print thousands of failures.
    // The range includes the surrogates, for which the predicate must answer as ICU does.
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)))
        << std::hex << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, NotableCharacters) {
  struct Case {
    char32_t ch;
    bool space;
  };
  // The false rows hold characters that are easily taken for spaces, such as U+200B and U+FEFF,
  // but lack the White_Space property. NUL isn't a space either.
  const Case cases[] = {{U' ', true},       {U'\t', true},      {U'\n', true},
                        {U'\r', true},      {U'\v', true},      {U'\f', true},
                        {U'\u0085', true},  {U'\u00A0', true},  {U'\u1680', true},
                        {U'\u2003', true},  {U'\u202F', true},  {U'\u3000', true},
                        {U'\u200B', false}, {U'\uFEFF', false}, {U'\u180E', false},
                        {U'\u2060', false}, {U'a', false},      {U'\0', false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_white_space(c.ch), c.space) << std::hex << static_cast<unsigned>(c.ch);
  }
}

// One input with the expected result of each trim function. `start` is the text trimmed only at
// its start, so "  a b  " gives "a b  " there and "  a b" in `end`.
struct TrimCase {
  std::string text;
  std::string both;
  std::string start;
  std::string end;
};

TEST(WhiteSpace, Trim) {
  // These are spelled as UTF-8 bytes because the trim functions work on encoded text, where one
  // space may take two or three bytes.
  const std::string ideographic = "\xE3\x80\x80";  // U+3000
  const std::string nbsp = "\xC2\xA0";             // U+00A0
  const std::string zwsp = "\xE2\x80\x8B";         // U+200B, not White_Space
  const std::string nel = "\xC2\x85";              // U+0085
  const TrimCase cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\t\n\v\f\r x \r\n", "x", "x \r\n", "\t\n\v\f\r x"},
      {ideographic + "kw" + nbsp, "kw", "kw" + nbsp, ideographic + "kw"},
      {nel + "x" + nel, "x", "x" + nel, nel + "x"},
      {zwsp + "x" + zwsp, zwsp + "x" + zwsp, zwsp + "x" + zwsp, zwsp + "x" + zwsp},
      // A lone 0xA0 byte is not U+00A0: it stays.
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
      // A truncated U+3000 at the end is not a space.
      {"x \xE3\x80", "x \xE3\x80", "x \xE3\x80", "x \xE3\x80"},
      {" \xE3\x80", "\xE3\x80", "\xE3\x80", " \xE3\x80"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trim(c.text), c.both) << c.text;
    EXPECT_EQ(trim_start(c.text), c.start) << c.text;
    EXPECT_EQ(trim_end(c.text), c.end) << c.text;
  }
}

// A run of mixed spaces separates words once, and leading or trailing runs give no empty words, so
// text made only of spaces gives an empty list.
TEST(WhiteSpace, SplitOnRuns) {
  struct Case {
    std::string text;
    // The views point at string literals, which outlive the table, and are compared by content.
    std::vector<std::string_view> words;
  };
  // Literals are broken after some escapes because a hex escape takes in every hex digit that
  // follows: "\x80c" would be read as one escape. The stray 0x80 byte in the last row stays part
  // of its word.
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"one", {"one"}},
      {"  a  b\xE3\x80\x80"
       "c\xC2\xA0"
       "d\te  ",
       {"a", "b", "c", "d", "e"}},
      {"a\xE2\x80\x8B"
       "b c",
       {"a\xE2\x80\x8B"
        "b",
        "c"}},
      {"fitness\xE2\x80\x83tracker", {"fitness", "tracker"}},
      {"x\x80 y", {"x\x80", "y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_whitespace(c.text), c.words) << c.text;
  }
}

struct CaseMapping {
  // Becomes the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string text;
  std::string lower;
  std::string upper;
};

class CaseTable : public ::testing::TestWithParam<CaseMapping> {};

// Both mappings start from `text`, not from each other's result, since they can't always be
// undone: "STRASSE" wouldn't lower to the sharp s again.
TEST_P(CaseTable, FullMappingsInTheRootLocale) {
  const CaseMapping& c = GetParam();
  EXPECT_EQ(to_lower(c.text), c.lower);
  EXPECT_EQ(to_upper(c.text), c.upper);
}

// Several rows change the byte length, so a mapping can't be done in place: U+0130 takes two bytes
// and lowers to three, and the three-byte ligature U+FB01 uppers to the two bytes "FI".
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseTable,
    ::testing::Values(CaseMapping{"empty", "", "", ""},
                      CaseMapping{"ascii", "Fitness App 2", "fitness app 2", "FITNESS APP 2"},
                      CaseMapping{"sharp_s",
                                  "stra\xC3\x9F"
                                  "e",
                                  "stra\xC3\x9F"
                                  "e",
                                  "STRASSE"},
                      // Root locale: dotted capital I lowers to i + combining dot above; dotless i
                      // uppers to plain I; plain I lowers to plain i (no Turkish rules).
                      CaseMapping{"dotted_capital_i", "\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},
                      CaseMapping{"dotless_small_i", "\xC4\xB1", "\xC4\xB1", "I"},
                      CaseMapping{"plain_i", "Ii", "ii", "II"},
                      // Final sigma: Σ at the end of a word lowers to ς, elsewhere to σ.
                      CaseMapping{"greek_final_sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
                                  "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
                                  "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
                      CaseMapping{"greek_sigma_inside_word", "\xCE\xA3\xCE\x91 \xCE\x91\xCE\xA3",
                                  "\xCF\x83\xCE\xB1 \xCE\xB1\xCF\x82",
                                  "\xCE\xA3\xCE\x91 \xCE\x91\xCE\xA3"},
                      CaseMapping{"ligature_expands",
                                  "\xEF\xAC\x81"
                                  "t",
                                  "\xEF\xAC\x81"
                                  "t",
                                  "FIT"},
                      CaseMapping{"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8",
                                  "\xD0\xBF\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98"},
                      CaseMapping{"cjk_unchanged", "\xE6\x97\xA5\xE6\x9C\xAC",
                                  "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
                      CaseMapping{"invalid_bytes_become_fffd",
                                  "A\xFF"
                                  "b",
                                  "a\xEF\xBF\xBD"
                                  "b",
                                  "A\xEF\xBF\xBD"
                                  "B"}),
    [](const auto& info) { return std::string(info.param.name); });

// ASCII text is mapped without ICU: every ASCII character maps as ICU maps it beside a
// character that only ICU handles.
TEST(CaseAscii, MapsAsIcuDoes) {
  for (int c = 0; c < 0x80; ++c) {
    // The count constructor makes a one-character string even for c = 0, where a C string would be
    // empty.
    const std::string ascii(1, static_cast<char>(c));
    const std::string mixed = ascii + "\xC3\x89";  // "É"
    // For 'K' this asks that "KÉ" lowers to "k" followed by "é". The accented letter is already
    // upper case, so its bytes change for lowering and folding but not for to_upper.
    EXPECT_EQ(to_lower(mixed), to_lower(ascii) + "\xC3\xA9") << c;
    EXPECT_EQ(fold_case(mixed), fold_case(ascii) + "\xC3\xA9") << c;
    EXPECT_EQ(to_upper(mixed), to_upper(ascii) + "\xC3\x89") << c;
  }
  // The loop only compares results with each other, so these fixed strings pin the actual values.
  EXPECT_EQ(to_lower("Kavrel ASO Tool 2"), "kavrel aso tool 2");
  EXPECT_EQ(to_upper("Kavrel aso tool 2"), "KAVREL ASO TOOL 2");
}

TEST(CaseFold, EqualsIgnoreCase) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // Full folding may change the number of characters: the sharp s equals "SS", and both small
  // sigmas fold to the same letter. A prefix such as "ab" isn't equal to "abc".
  const Case cases[] = {
      {"", "", true},
      {"Keyword", "kEYWORD", true},
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", true},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", true},  // ΣΑΣ vs σας
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},                // Été vs éTÉ
      {"\xC4\xB0", "i", false},                                        // İ folds to i + U+0307
      {"abc", "abd", false},
      {"abc", "ab", false},
  };
  for (const Case& c : cases) {
    // Each pair is checked in both orders because equality must be symmetric.
    EXPECT_EQ(equals_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equals_ignore_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_EQ(fold_case("Stra\xC3\x9F"
                      "E"),
            "strasse");
}

}  // namespace
}  // namespace kavrel::text
