/*
 * Checks the text the JSON writer produces: number formatting, string quoting, and the compact and
 * pretty layouts. Numbers and strings are tested through their own functions, and reals also
 * inside a Json value, since the writer treats infinities and NaN differently from format_f64().
 * Layout tests parse one text into a sorted and an order-keeping value to show that key order
 * comes from the value and not from the writer. The last test feeds written text back to the
 * parser and expects the same output again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.h"

namespace kavrel::json {
namespace {

// The table brackets the switch between notations: 1e15 is spelled out and 1e16 gets an exponent,
// 0.00001 is spelled out and 1e-6 is not. Whole numbers in plain notation gain ".0" so that they
// read back as reals, and the sign of -0.0 is kept.
TEST(Writer, RealsInShortestForm) {
  struct Case {
    double value;
    std::string written;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e300, "1e300"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {0.30000000000000004, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {4.35, "4.35"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.value), c.written);
    EXPECT_EQ(to_compact(Json(c.value)), c.written);
  }
  // The bare formatter names these values; inside a document they would not be JSON, so the next
  // test expects null there.
  EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_f64(std::nan("")), "NaN");
}

TEST(Writer, NonFiniteRealsAreNull) {
  Json v = {{"a", std::numeric_limits<double>::infinity()},
            {"b", -std::numeric_limits<double>::infinity()},
            {"c", std::nan("")}};
  EXPECT_EQ(to_compact(v), R"({"a":null,"b":null,"c":null})");
}

// The switch points differ from those of doubles: 1e13f already takes an exponent, which a double
// does from 1e16, and 1e-6f is still spelled out.
TEST(Writer, ThirtyTwoBitReals) {
  EXPECT_EQ(format_f32(0.7f), "0.7");
  EXPECT_EQ(format_f32(1.0f), "1.0");
  EXPECT_EQ(format_f32(1e12f), "1000000000000.0");
  EXPECT_EQ(format_f32(1e13f), "1e13");
  EXPECT_EQ(format_f32(0.00001f), "0.00001");
  EXPECT_EQ(format_f32(1e-6f), "0.000001");
  EXPECT_EQ(format_f32(1e-7f), "1e-7");
  // Stored as a value, a 32-bit real writes as its own shortest form, not the double's.
  EXPECT_EQ(to_compact(Json(static_cast<double>(0.7f))), "0.699999988079071");
  // f32_value() yields the double that prints as the float's short decimal, and narrowing it gives
  // the same float back.
  EXPECT_EQ(to_compact(Json(f32_value(0.7f))), "0.7");
  EXPECT_EQ(static_cast<float>(f32_value(0.1f)), 0.1f);
}

TEST(Writer, StringEscaping) {
  EXPECT_EQ(quote("plain"), R"("plain")");
  EXPECT_EQ(quote("q\"b\\s/"), R"("q\"b\\s/")");
  EXPECT_EQ(quote("\n\r\t\b\f"), R"("\n\r\t\b\f")");
  // The explicit length 4 keeps the embedded NUL, which would otherwise end the string. DEL (0x7f)
  // passes through unescaped.
  EXPECT_EQ(quote(std::string("\x01\x1f\x7f\0", 4)), "\"\\u0001\\u001f\x7f\\u0000\"");
  EXPECT_EQ(quote("caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"),
            "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\"");
  EXPECT_EQ(quote("\xE2\x80\xA8"), "\"\xE2\x80\xA8\"");
  // Broken UTF-8 never reaches the output: each bad sequence becomes U+FFFD.
  EXPECT_EQ(quote("a\xFF"
                  "b\xC3"),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
}

TEST(Writer, CompactAndPretty) {
  // Already compact, so the ordered value must reproduce it byte for byte.
  const std::string text =
      R"({"z":[1,-2,3.5,true,null,"s",[],{}],"a":{"nested":{"k":"v"},"empty":[]},"m":{}})";
  auto sorted = parse(text);
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(to_compact(*sorted),
            R"({"a":{"empty":[],"nested":{"k":"v"}},"m":{},"z":[1,-2,3.5,true,null,"s",[],{}]})");
  auto ordered = parse_ordered(text);
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(to_compact(*ordered), text);
  // Empty arrays and objects stay on one line even when pretty-printed.
  EXPECT_EQ(to_pretty(*ordered),
            "{\n"
            "  \"z\": [\n"
            "    1,\n"
            "    -2,\n"
            "    3.5,\n"
            "    true,\n"
            "    null,\n"
            "    \"s\",\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"a\": {\n"
            "    \"nested\": {\n"
            "      \"k\": \"v\"\n"
            "    },\n"
            "    \"empty\": []\n"
            "  },\n"
            "  \"m\": {}\n"
            "}");
  EXPECT_EQ(to_pretty(Json::object()), "{}");
  EXPECT_EQ(to_pretty(Json::array()), "[]");
  EXPECT_EQ(to_pretty(Json("x")), "\"x\"");
  EXPECT_EQ(to_pretty(Json(nullptr)), "null");

  std::string out = "prefix ";
  // Appends to the string and leaves what it already holds.
  write_compact(out, Json::parse(R"({"b":1,"a":2})"));
  EXPECT_EQ(out, R"(prefix {"a":2,"b":1})");
}

TEST(Writer, IntegersOfEveryKind) {
  // The two extremes don't fit one 64-bit type, so signed and unsigned integers must be kept
  // apart. 0 is an integer, -0.0 a real.
  OrderedJson v = OrderedJson::array();
  v.push_back(std::numeric_limits<std::int64_t>::min());
  v.push_back(std::numeric_limits<std::uint64_t>::max());
  v.push_back(0);
  v.push_back(-0.0);
  EXPECT_EQ(to_compact(v), "[-9223372036854775808,18446744073709551615,0,-0.0]");
}

TEST(Writer, RoundTripsThroughParser) {
  // 12345678901234567890 is above the signed 64-bit maximum but fits unsigned; going through a
  // double would lose its last digits.
  const std::string text = R"({"a":[1.5,-0.0,1e-7,12345678901234567890,-3],"b":"\u0001é"})";
  auto v = parse_ordered(text);
  ASSERT_TRUE(v.has_value());
  const std::string written = to_compact(*v);
  EXPECT_EQ(written, "{\"a\":[1.5,-0.0,1e-7,12345678901234567890,-3],\"b\":\"\\u0001\xC3\xA9\"}");
  auto again = parse_ordered(to_pretty(*v));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(to_compact(*again), written);
}

}  // namespace
}  // namespace kavrel::json
