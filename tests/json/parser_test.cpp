/*
 * Holds the JSON parsers to exact error texts, positions, values and byte offsets. One table of
 * malformed inputs drives two tests: the first feeds it as it stands to parse, parse_ordered and
 * detail::parse_positioned, the second puts white space in front and moves the expected columns by
 * as much, so a case added to the table is also run at each of those offsets. Small helpers put
 * one input through several parsers, so that these cannot drift apart. The remaining tests parse
 * fixed texts and check number kinds, repeated keys, nesting depth and node offsets. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::json {
namespace {

struct ErrorCase {
  // Kept as a std::string because an input may hold a NUL byte: one case is built with an explicit
  // length of 5, and a plain C string would end at that byte.
  std::string input;
  // The whole error text, position included, compared for equality.
  std::string message;
};

// Every syntax error with its text.
std::vector<ErrorCase> syntax_error_cases() {
  return {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1] ]", "trailing characters at line 1 column 5"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"falsy", "expected ident at line 1 column 5"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\uzzzz\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {std::string("\"a\0b\"", 5),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\n  \"a\": [1,\n    2,,\n  ]\n}", "expected value at line 3 column 7"},
      {"{\r\n\"k\":tru}", "expected ident at line 2 column 8"},
  };
}

// Every syntax error and where it points: the line from 1, the column counting the bytes already
// read on that line.
TEST(Parser, ErrorTextsAndPositions) {
  for (const auto& c : syntax_error_cases()) {
    auto r = parse(c.input);
    // Checked before error() is read, since a result that holds a value has no error to compare.
    ASSERT_FALSE(r.has_value()) << "input: " << c.input;
    EXPECT_EQ(r.error(), c.message) << "input: " << c.input;
    auto o = parse_ordered(c.input);
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error(), c.message);
    auto n = detail::parse_positioned(c.input);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error(), c.message);
  }
}

// Each of the three parsers fails on `input` with exactly `message`.
void expect_error(const std::string& input, const std::string& message) {
  auto r = parse(input);
  // A failed ASSERT leaves only this helper, so the caller's loops go on with their next input.
  // The failure is reported at a line in here, and the printed input is what tells which case it
  // was.
  ASSERT_FALSE(r.has_value()) << "input: " << input;
  EXPECT_EQ(r.error(), message) << "input: " << input;
  auto o = parse_ordered(input);
  ASSERT_FALSE(o.has_value()) << "input: " << input;
  EXPECT_EQ(o.error(), message) << "input: " << input;
  auto n = detail::parse_positioned(input);
  ASSERT_FALSE(n.has_value()) << "input: " << input;
  EXPECT_EQ(n.error(), message) << "input: " << input;
}

// Each of the three parsers reads `input` as the string `expected`.
void expect_string(const std::string& input, const std::string& expected) {
  // The value is compared by two routes: the string stored in the tree that parse builds, and the
  // one that root().str() gives from the positioned document.
  auto r = parse(input);
  ASSERT_TRUE(r.has_value()) << "input: " << input << ": " << r.error();
  EXPECT_EQ(r->get<std::string>(), expected) << "input: " << input;
  auto n = detail::parse_positioned(input);
  ASSERT_TRUE(n.has_value()) << "input: " << input << ": " << n.error();
  EXPECT_EQ(n->root().str(), expected) << "input: " << input;
}

// Builds the expected text for an error on the first line. Inputs with a line feed before the
// error need their position spelled out instead.
std::string at_column(const std::string& message, std::size_t column) {
  return message + " at line 1 column " + std::to_string(column);
}

// Strings are scanned in blocks of 16 bytes, and their values copied in such blocks when they
// have escapes: every error keeps its text and position, and every value its bytes, wherever
// they fall against those blocks.
TEST(Parser, SameErrorsAtEveryBlockOffset) {
  // Mostly one below, at and one above 16, 32 and 64, where a scan in blocks of 16 would go wrong
  // by one; 1, 7 and 100 fall inside a block.
  for (const std::size_t n : {1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100}) {
    std::string blank;
    // Tabs and spaces are mixed (for n = 4: tab, space, space, tab) so that both are skipped
    // within one block. There must be no line feed here, or the shifted columns below would no
    // longer hold.
    for (std::size_t i = 0; i < n; ++i) blank += i % 3 == 0 ? '\t' : ' ';
    // Leading white space moves every error on the first line n columns on.
    for (const auto& c : syntax_error_cases()) {
      std::string message = c.message;
      const std::string marker = " at line 1 column ";
      const auto at = message.find(marker);
      if (at != std::string::npos) {
        const std::size_t column = std::stoul(message.substr(at + marker.size()));
        message = message.substr(0, at) + marker + std::to_string(column + n);
      }
      expect_error(blank + c.input, message);
    }
    // White space inside the text counts as read. The constant in each sum below is the number of
    // other bytes up to the error: for "[1", the blanks and "2" it is 2 + 1, hence 3 + n.
    expect_error("[" + blank, at_column("EOF while parsing a list", 1 + n));
    expect_error("[1" + blank + "2", at_column("expected `,` or `]`", 3 + n));
    expect_error("[1," + blank + "]", at_column("trailing comma", 4 + n));
    expect_error("{\"a\"" + blank + "1}", at_column("expected `:`", 5 + n));
    expect_error("{\"a\":1" + blank + "\n" + blank + "x",
                 "expected `,` or `}` at line 2 column " + std::to_string(n + 1));
    auto spaced = parse(blank + "[1," + blank + "2" + blank + "]" + blank);
    ASSERT_TRUE(spaced.has_value()) << spaced.error();
    EXPECT_EQ(to_compact(*spaced), "[1,2]");
  }
  // The 71 lengths put what follows the letters at each of the 16 offsets within a block at least
  // four times, and cross several block ends.
  for (std::size_t k = 0; k <= 70; ++k) {
    const std::string body(k, 'a');
    // Escapes and their errors; the text ends inside the string.
    expect_string("\"" + body + "\\n\"", body + "\n");
    expect_string("\"\\n" + body + "\\u00e9" + body + "\\t\"",
                  "\n" + body + "\xC3\xA9" + body + "\t");
    // Escapes back to back, with no plain bytes between them to copy.
    expect_string("\"" + body + "\\\"\\\\\\/\\b\\f\\r\\t\"", body + "\"\\/\b\f\r\t");
    // The same letter raw and escaped, then a surrogate pair: D83D and DE00 combine to U+1F600,
    // four bytes in UTF-8.
    expect_string("\"" + body + "\xC3\xA9\\u00e9\\uD83D\\uDE00" + body + "\"",
                  body + "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80" + body);
    expect_error("\"" + body, at_column("EOF while parsing a string", 1 + k));
    expect_error("\"" + body + "\\", at_column("EOF while parsing a string", 2 + k));
    expect_error("\"" + body + "\\n", at_column("EOF while parsing a string", 3 + k));
    expect_error("\"" + body + "\\x\"", at_column("invalid escape", 3 + k));
    expect_error("\"" + body + "\\n\\u12\"", at_column("EOF while parsing a string", 8 + k));
    // The backslash after the high surrogate is accepted, and the error falls on the n that should
    // have been a u: 1 + k + 2 + 6 + 2 = 11 + k.
    expect_error("\"" + body + "\\t\\uD800\\n\"",
                 at_column("unexpected end of hex escape", 11 + k));
    // A control character is reported where it stands, without waiting for the closing quote.
    expect_error(
        "\"" + body + "\t\"",
        at_column("control character (\\u0000-\\u001F) found while parsing a string", 2 + k));
    // Ill-formed UTF-8 anywhere (after ASCII, after other non-ASCII text, cut short) is
    // reported past the string's closing quote; outside a string it is an unexpected byte.
    expect_error("\"" + body + "\xFF\"", at_column("invalid unicode code point", 3 + k));
    expect_error("\"" + body + "\xC3\xA9\xE6\x97\xA5\xFF\"",
                 at_column("invalid unicode code point", 8 + k));
    // The literal is split because a hex escape takes in every hex digit that follows: \x97b would
    // be read as a single escape. The three-byte sequence lacks its last byte, and the b stands in
    // its place.
    expect_error("\"" + body +
                     "\xE6\x97"
                     "b\"",
                 at_column("invalid unicode code point", 5 + k));
    // The first string is well formed and must pass; the error belongs to the second, which holds
    // an encoded surrogate.
    expect_error("[\"" + body + "\xC3\xA9\",\"\xED\xA0\x80\"]",
                 at_column("invalid unicode code point", 11 + k));
    expect_error(std::string(k, ' ') + "\xFF", at_column("expected value", 1 + k));
    // The 20 letters are longer than one block, so the two non-ASCII characters never fit in the
    // same 16 bytes.
    expect_string("\"" + body + "\xE6\x97\xA5" + std::string(20, 'b') + "\xF0\x9F\x98\x80\"",
                  body + "\xE6\x97\xA5" + std::string(20, 'b') + "\xF0\x9F\x98\x80");
  }
}

// Invalid UTF-8 inside a string is reported once the string is read, after its closing quote;
// outside strings it is just an unexpected byte.
TEST(Parser, InvalidUtf8) {
  // Each column counts the whole string and its closing quote, for keys as for values: {"k, the
  // bad byte and the quote make 5. With no closing quote, the end of the text is reported instead
  // of the bad byte.
  const ErrorCase cases[] = {
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"[\"ok\",\"a\xC3\"]", "invalid unicode code point at line 1 column 10"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},          // overlong
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},      // surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // > U+10FFFF
      {"{\"k\xFF\":1}", "invalid unicode code point at line 1 column 5"},
      {"\"\xFF", "EOF while parsing a string at line 1 column 2"},
      {"\xFF", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
  // Well-formed sequences of two, three and four bytes come through unchanged.
  auto ok = parse("\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->get<std::string>(), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
}

TEST(Parser, Escapes) {
  // A raw literal, so that the backslashes reach the parser instead of being resolved by the C++
  // compiler.
  auto r = parse(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\uD83D\uDE00\u0000")");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The length is given because the value ends in a NUL byte, which would otherwise be dropped: 8
  // simple escapes, A, then 2 + 4 + 1 bytes make 16.
  EXPECT_EQ(r->get<std::string>(), std::string("\"\\/\b\f\n\r\tA\xC3\xA9\xF0\x9F\x98\x80\0", 16));
}

// Numbers keep their kind: unsigned when not negative, signed when negative, real with a
// fraction or exponent, and real when the integer does not fit in 64 bits.
TEST(Parser, NumberKinds) {
  struct NumberCase {
    std::string input;
    // Checked on its own because nlohmann's comparison treats equal numbers of different kinds as
    // equal.
    Json::value_t type;
    std::string written;
  };
  // The pairs sit on either side of a limit: 2^64 - 1 stays unsigned and 2^64 turns real, -2^63
  // stays signed and one less turns real. "-0" is real because an integer cannot keep the sign of
  // zero. Values too small for a double become zero with their sign kept, even when the exponent
  // itself exceeds 32 bits, whereas 1e400 is an error.
  const NumberCase cases[] = {
      {"0", Json::value_t::number_unsigned, "0"},
      {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e19"},
      {"-1", Json::value_t::number_integer, "-1"},
      {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e18"},
      {"-0", Json::value_t::number_float, "-0.0"},
      {"1.0", Json::value_t::number_float, "1.0"},
      {"2e3", Json::value_t::number_float, "2000.0"},
      {"1E-2", Json::value_t::number_float, "0.01"},
      {"-1.5e-7", Json::value_t::number_float, "-1.5e-7"},
      {"1e-400", Json::value_t::number_float, "0.0"},
      {"-1e-400", Json::value_t::number_float, "-0.0"},
      {"0.1e-99999999999", Json::value_t::number_float, "0.0"},
      {"123456789012345678901234567890", Json::value_t::number_float, "1.2345678901234568e29"},
      {"3.141592653589793238462643383279", Json::value_t::number_float, "3.141592653589793"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error();
    EXPECT_EQ(r->type(), c.type) << c.input;
    EXPECT_EQ(to_compact(*r), c.written) << c.input;
  }
}

TEST(Parser, ValuesAndDuplicateKeys) {
  auto r = parse(" \t\r\n{\"b\": [true, false, null], \"a\": {\"x\": \"y\"}, \"b\": 2} \n");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The last of a repeated key wins; keys come out in byte order.
  EXPECT_EQ(to_compact(*r), R"({"a":{"x":"y"},"b":2})");

  // In the ordered form a repeated key keeps its first place but takes the last value, so z stays
  // in front with 3.
  auto o = parse_ordered(R"({"z":1,"a":[],"m":{},"z":3})");
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(to_compact(*o), R"({"z":3,"a":[],"m":{}})");
}

// Deep nesting: 127 levels are read, the 128th fails; hostile depths never reach the stack.
TEST(Parser, RecursionLimit) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  // The error points at the bracket that opens the 128th level, before any closing bracket is
  // read.
  EXPECT_EQ(parse(too_deep).error(), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  // Each {"a": is 5 bytes, so 127 levels take 635 and the next brace is byte 636.
  EXPECT_EQ(parse(objects).error(), "recursion limit exceeded at line 1 column 636");
  EXPECT_EQ(parse(std::string(10000, '[')).error(),
            "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_ordered(std::string(10000, '[')).error(),
            "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(detail::parse_positioned(std::string(10000, '[')).error(),
            "recursion limit exceeded at line 1 column 128");
  // Depth is counted per nesting, not per container seen.
  std::string wide = "[";
  // Over two thousand arrays, but never more than three deep. A depth counter that was not lowered
  // at each closing bracket would run past the limit here.
  for (int i = 0; i < 1000; ++i) wide += "[[]],";
  wide += "[]]";
  EXPECT_TRUE(parse(wide).has_value());
}

TEST(Parser, PositionedNodesRecordOffsets) {
  const std::string text = "{\"a\" : [1, \"x\"], \"b\":null}";
  auto doc = detail::parse_positioned(text);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const detail::Node root = doc->root();
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root.begin(), 0u);
  // Offsets are half-open: end() is one past the last byte, so end() - begin() is the length taken
  // for substr below.
  EXPECT_EQ(root.end(), text.size());
  std::vector<std::pair<detail::Node, detail::Node>> members;
  root.for_each_member([&](const detail::Node& key, const detail::Node& value) {
    members.emplace_back(key, value);
    return true;
  });
  ASSERT_EQ(members.size(), 2u);
  const auto& [key, value] = members[0];
  EXPECT_EQ(key.str(), "a");
  // This is the offset of the colon: the key's text fills bytes 1 to 3 and the space is byte 4.
  EXPECT_EQ(key.after_key(), 5u);  // past the quote and the space
  EXPECT_EQ(text.substr(value.begin(), value.end() - value.begin()), "[1, \"x\"]");
  EXPECT_EQ(text.substr(value.item(1).begin(), value.item(1).end() - value.item(1).begin()),
            "\"x\"");
  EXPECT_EQ(to_compact(detail::to_json(root)), R"({"a":[1,"x"],"b":null})");
}

}  // namespace
}  // namespace kavrel::json
