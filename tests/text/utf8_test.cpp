/*
 * Pins down how the text library treats UTF-8, both well-formed and broken. A table of byte
 * strings runs through validation, lossy decoding and counting together, so these must agree on
 * what one character is. The later tests build on the same idea of a character for decoding at an
 * offset, encoding, cutting by bytes or by characters, and converting character positions to
 * UTF-16 offsets.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/text.h"

namespace kavrel::text {
namespace {

// The replacement character U+FFFD as its three UTF-8 bytes.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// Gives n replacement characters: rep(2) is six bytes but two characters.
std::string rep(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

// One input with everything expected of it. The name becomes part of the test's name, so it must
// be unique and use only letters, digits and underscores.
struct Utf8Case {
  const char* name;
  std::string bytes;
  std::size_t error_offset;  // npos when valid
  std::string lossy;
  std::size_t chars;
};

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

// Traced for "x\xE2\x82" followed by "a": the first error is at offset 1, the two bytes of the
// cut-off sequence become one U+FFFD, and "a" survives, which makes 3 characters. The lossy result
// must itself be valid, so decoding it again finds nothing more to replace.
TEST_P(Utf8Table, ValidationLossyDecodingAndCount) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(utf8_error_offset(c.bytes), c.error_offset);
  EXPECT_EQ(is_valid_utf8(c.bytes), c.error_offset == std::string_view::npos);
  EXPECT_EQ(from_utf8_lossy(c.bytes), c.lossy);
  EXPECT_TRUE(is_valid_utf8(from_utf8_lossy(c.bytes)));
  EXPECT_EQ(char_count(c.bytes), c.chars);
  // Counting agrees with the lossy form: one character per U+FFFD.
  EXPECT_EQ(char_count(from_utf8_lossy(c.bytes)), c.chars);
  EXPECT_EQ(to_utf32(c.bytes).size(), c.chars);
}

constexpr auto npos = std::string_view::npos;

// Ill-formed input is replaced by maximal subparts: a truncated but otherwise well-formed
// prefix is one U+FFFD, a byte that can't start or continue anything is one each.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Table,
    ::testing::Values(Utf8Case{"empty", "", npos, "", 0}, Utf8Case{"ascii", "abc", npos, "abc", 3},
                      Utf8Case{"two_byte", "h\xC3\xA9llo", npos, "h\xC3\xA9llo", 5},
                      Utf8Case{"three_byte", "\xE2\x82\xAC", npos, "\xE2\x82\xAC", 1},
                      Utf8Case{"four_byte",
                               "\xF0\x9F\x98\x80"
                               "a",
                               npos,
                               "\xF0\x9F\x98\x80"
                               "a",
                               2},
                      Utf8Case{"combining_mark_is_own_char", "e\xCC\x81", npos, "e\xCC\x81", 2},
                      Utf8Case{"max_scalar", "\xF4\x8F\xBF\xBF", npos, "\xF4\x8F\xBF\xBF", 1},
                      Utf8Case{"stray_continuation",
                               "a\x80"
                               "b",
                               1, "a" + rep(1) + "b", 3},
                      Utf8Case{"truncated_three_byte_at_end", "\xE2\x82", 0, rep(1), 1},
                      Utf8Case{"truncated_three_byte_then_ascii",
                               "x\xE2\x82"
                               "a",
                               1, "x" + rep(1) + "a", 3},
                      Utf8Case{"truncated_four_byte", "\xF0\x9F\x98", 0, rep(1), 1},
                      Utf8Case{"truncated_four_byte_rare_plane", "\xF1\x80\x80", 0, rep(1), 1},
                      Utf8Case{"overlong_two_byte", "\xC0\x80", 0, rep(2), 2},
                      Utf8Case{"overlong_c1", "\xC1\xBF", 0, rep(2), 2},
                      Utf8Case{"overlong_three_byte", "\xE0\x80\x80", 0, rep(3), 3},
                      Utf8Case{"surrogate", "\xED\xA0\x80", 0, rep(3), 3},
                      Utf8Case{"above_max", "\xF4\x90\x80\x80", 0, rep(4), 4},
                      Utf8Case{"f5_lead", "\xF5\x80", 0, rep(2), 2},
                      Utf8Case{"ff_byte", "ok\xFF", 2, "ok" + rep(1), 3},
                      Utf8Case{"lead_then_lead", "\xC3\xC3\xA9", 0, rep(1) + "\xC3\xA9", 2},
                      Utf8Case{"nul_is_valid", std::string("a\0b", 3), npos, std::string("a\0b", 3),
                               3}),
    [](const auto& info) { return std::string(info.param.name); });

// Each offset is the previous one plus the previous length: 0, 1, 3, 6, 10. The last byte is a
// continuation byte with no lead, so it decodes as the replacement character with valid false and
// a length of 1, which still lets a loop move on.
TEST(Utf8, DecodeAtReportsCharAndLength) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80";
  struct Step {
    std::size_t offset;
    char32_t ch;
    std::size_t length;
    bool valid;
  };
  const Step steps[] = {{0, U'a', 1, true},
                        {1, U'\u00E9', 2, true},
                        {3, U'\u20AC', 3, true},
                        {6, U'\U0001F600', 4, true},
                        {10, kReplacementChar, 1, false}};
  for (const Step& step : steps) {
    const Decoded d = decode_at(s, step.offset);
    EXPECT_EQ(d.ch, step.ch) << step.offset;
    EXPECT_EQ(d.length, step.length) << step.offset;
    EXPECT_EQ(d.valid, step.valid) << step.offset;
  }
  // At the end of the text there is nothing to decode, and length 0 says so.
  EXPECT_EQ(decode_at(s, s.size()).length, 0u);
}

TEST(Utf8, EncodeRoundTripsAndReplacesNonScalars) {
  // Covers encodings of one, two, three and four bytes, and the highest code point, U+10FFFF.
  const std::u32string chars = U"a\u00E9\u20AC\U0001F600\U0010FFFF";
  EXPECT_EQ(to_utf32(to_utf8(chars)), chars);
  // D800 is a surrogate and 110000 lies one past the highest code point; neither has a UTF-8 form,
  // so both become U+FFFD.
  EXPECT_EQ(encode_utf8(0xD800), kFffd);
  EXPECT_EQ(encode_utf8(0x110000), kFffd);
  EXPECT_EQ(encode_utf8(U'\u00A0'), "\xC2\xA0");
  std::string out = "x";
  append_utf8(out, U'\u3000');
  EXPECT_EQ(out, "x\xE3\x80\x80");
}

// "aé€😀": 1 + 2 + 3 + 4 bytes; boundaries at 0, 1, 3, 6, 10.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

// The cut falls back to the last whole character that fits. With a budget of 5, "a" and the
// two-byte letter use 3 bytes and the three-byte sign would need 6, so 3 bytes are kept.
TEST(Utf8Cut, PrefixWithinByteBudget) {
  struct Case {
    std::size_t budget;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a"},
      {3, "a\xC3\xA9"},
      {5, "a\xC3\xA9"},
      {6, "a\xC3\xA9\xE2\x82\xAC"},
      {9, "a\xC3\xA9\xE2\x82\xAC"},
      {10, kMixed},
      {1000, kMixed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_prefix_bytes(kMixed, c.budget), c.expected) << "budget " << c.budget;
  }
}

// Measured from the end, the cut moves forward to a character's start. A budget of 3 can't hold
// the four-byte emoji, so nothing is left; with 6 the emoji fits, but the sign before it would
// need 7.
TEST(Utf8Cut, SuffixWithinByteBudget) {
  struct Case {
    std::size_t budget;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, ""},
      {3, ""},
      {4, "\xF0\x9F\x98\x80"},
      {6, "\xF0\x9F\x98\x80"},
      {7, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {8, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {9, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {10, kMixed},
      {1000, kMixed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_suffix_bytes(kMixed, c.budget), c.expected) << "budget " << c.budget;
  }
}

TEST(Utf8Cut, CutsOfInvalidTextKeepIllFormedSequencesWhole) {
  // "\xE2\x82" is one ill-formed character: a cut never splits it, and a stray
  // continuation byte is a character of its own.
  const std::string s =
      "ab\xE2\x82"
      "c\x80";
  // The ill-formed pair takes up offsets 2 and 3. A budget of 3 would end inside it, so the pair
  // is dropped; a budget of 4 ends right behind it.
  EXPECT_EQ(cut_prefix_bytes(s, 3), "ab");
  EXPECT_EQ(cut_prefix_bytes(s, 4), "ab\xE2\x82");
  // The last 3 bytes would start at offset 3, inside the pair, so the cut moves on to "c" at
  // offset 4.
  EXPECT_EQ(cut_suffix_bytes(s, 3), "c\x80");
  EXPECT_EQ(cut_suffix_bytes(s, 1), "\x80");
  EXPECT_TRUE(is_char_boundary(s, 5));
  EXPECT_FALSE(is_char_boundary(s, 3));
}

TEST(Utf8Cut, BoundariesFloorAndCeil) {
  // Eleven entries for ten bytes, because the end of the text is a boundary too.
  const bool boundary[] = {true, true, false, true, false, false, true, false, false, false, true};
  for (std::size_t i = 0; i <= kMixed.size(); ++i) {
    EXPECT_EQ(is_char_boundary(kMixed, i), boundary[i]) << i;
  }
  // An offset past the end is no boundary, yet floor and ceil accept one and clamp it to the size,
  // 10.
  EXPECT_FALSE(is_char_boundary(kMixed, 11));
  // Offset 5 is inside the three-byte sign at 3 to 5: floor goes back to 3 and ceil on to 6. An
  // offset already on a boundary, such as 6, stays put.
  EXPECT_EQ(floor_char_boundary(kMixed, 5), 3u);
  EXPECT_EQ(ceil_char_boundary(kMixed, 5), 6u);
  EXPECT_EQ(floor_char_boundary(kMixed, 6), 6u);
  EXPECT_EQ(ceil_char_boundary(kMixed, 7), 10u);
  EXPECT_EQ(floor_char_boundary(kMixed, 99), 10u);
  EXPECT_EQ(ceil_char_boundary(kMixed, 99), 10u);
}

// Here n counts characters, not bytes: 2 gives 3 bytes from the front but 7 from the back. Asking
// for more than the 4 there are returns the whole text.
TEST(Utf8Cut, TruncateAndLastChars) {
  struct Case {
    std::size_t n;
    std::string_view first;
    std::string_view last;
  };
  const Case cases[] = {
      {0, "", ""},
      {1, "a", "\xF0\x9F\x98\x80"},
      {2, "a\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {3, "a\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {4, kMixed, kMixed},
      {50, kMixed, kMixed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncate_chars(kMixed, c.n), c.first) << c.n;
    EXPECT_EQ(last_chars(kMixed, c.n), c.last) << c.n;
  }
  EXPECT_EQ(truncate_chars("", 3), "");
  // The stray byte counts as one character and is returned as it was, not replaced. The literal is
  // split because "b" and "c" would otherwise be read as further hex digits.
  EXPECT_EQ(truncate_chars("a\x80"
                           "bc",
                           2),
            "a\x80");
  EXPECT_EQ(char_count(kMixed), 4u);
}

// Slides count styled-run positions in UTF-16 code units, the AI in characters: a run that
// starts after an emoji moves one unit further per emoji.
TEST(Utf8Count, Utf16OffsetOfCharacter) {
  // Four characters but five UTF-16 units, since the emoji needs a surrogate pair.
  const std::string_view rocket_go = "\xF0\x9F\x9A\x80 Go";  // "🚀 Go"
  struct Case {
    std::string_view text;
    std::size_t index;
    std::size_t expected;
  };
  // An index past the end gives the length of the whole text in units, so 99 yields 5 here and 0
  // for the empty text. Two emoji before the "x" put it at unit 4.
  const Case cases[] = {
      {"", 0, 0},
      {"", 3, 0},
      {"abc", 2, 2},
      {rocket_go, 1, 2},
      {rocket_go, 2, 3},  // "Go" starts at character 2, UTF-16 offset 3
      {rocket_go, 4, 5},
      {rocket_go, 99, 5},
      {"\xC3\xA9\xE2\x82\xAC!", 2, 2},  // two- and three-byte characters are one unit
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80x", 2, 4},
      {"a\x80"
       "b",
       2, 2},  // an ill-formed byte counts as its one U+FFFD
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf16_offset(c.text, c.index), c.expected) << c.text << " " << c.index;
}

}  // namespace
}  // namespace kavrel::text
