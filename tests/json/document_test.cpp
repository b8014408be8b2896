// The compact document that record decoding reads, and parse_reply, which refuses texts whose
// nlohmann tree would be too large for their size.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::json {
namespace {

// `item` repeated `count` times in an array.
std::string array_of(const std::string& item, std::size_t count) {
  std::string out = "[";
  out.reserve(count * (item.size() + 1) + 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += item;
  }
  out += ']';
  return out;
}

// Shapes that cost the most memory per byte of text, each a few hundred kilobytes.
std::vector<std::pair<std::string, std::string>> dense_shapes() {
  const std::string deep = std::string(126, '[') + "0" + std::string(126, ']');  // 127 in all
  return {
      {"zeros", array_of("0", 150'000)},
      {"empty arrays", array_of("[]", 100'000)},
      {"empty objects", array_of("{}", 100'000)},
      {"empty strings", array_of("\"\"", 100'000)},
      {"one-element arrays", array_of("[0]", 80'000)},
      {"small objects", array_of("{\"a\":0}", 50'000)},
      {"escaped strings", array_of("\"\\n\"", 60'000)},
      {"large integers", array_of("12345678901", 30'000)},
      {"negative integers", array_of("-300000000", 30'000)},
      {"reals", array_of("0.5", 80'000)},
      {"negative zeros", array_of("-0", 100'000)},
      {"deepest nesting", array_of(deep, 1'200)},
      {"one long escaped string", "\"" + std::string(300'000, 'a') + "\\t\""},
  };
}

// A document takes at most 8 bytes per byte of text (plus a little bookkeeping), whatever its
// shape, and reads back as the same value.
TEST(Document, NeverTakesMoreThanEightTimesTheText) {
  for (const auto& [name, text] : dense_shapes()) {
    auto document = detail::parse_positioned(text);
    ASSERT_TRUE(document.has_value()) << name << ": " << document.error();
    EXPECT_LE(document->memory_bytes(), 8 * text.size() + 4096) << name;
    EXPECT_EQ(detail::to_json(document->root()), *parse(text)) << name;
  }
}

TEST(Document, ValuesAndWhereTheyStandInTheText) {
  const std::string text =
      "{ \"k\\n\" : [1.5e3, \"a\\\"b\", -7, 123456789012 , true,{ }, [ ], \"plain\", null,"
      " -9223372036854775808, 268435455, 268435456],\"z\":false }";
  auto document = detail::parse_positioned(text);
  ASSERT_TRUE(document.has_value()) << document.error();
  const detail::Node root = document->root();
  EXPECT_EQ(root.kind(), detail::Kind::Object);
  EXPECT_EQ(root.end(), text.size());
  std::vector<std::string> keys;
  std::vector<detail::Node> values;
  root.for_each_member([&](const detail::Node& key, const detail::Node& value) {
    keys.emplace_back(key.str());
    values.push_back(value);
    if (keys.size() == 1) {
      EXPECT_EQ(key.after_key(), 8u);  // past `"k\n" `
    }
    return true;
  });
  ASSERT_EQ(keys, (std::vector<std::string>{"k\n", "z"}));
  const detail::Node list = values[0];
  ASSERT_EQ(list.size(), 12u);
  auto spelled = [&](const detail::Node& n) { return text.substr(n.begin(), n.end() - n.begin()); };
  const std::vector<std::string> expected = {
      "1.5e3", "\"a\\\"b\"", "-7",   "123456789012",         "true",      "{ }",
      "[ ]",   "\"plain\"",  "null", "-9223372036854775808", "268435455", "268435456"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(spelled(list.item(i)), expected[i]) << i;
  }
  EXPECT_EQ(spelled(list), text.substr(10, text.find("],\"z\"") + 1 - 10));
  EXPECT_EQ(list.item(0).f64(), 1500.0);
  EXPECT_EQ(list.item(1).str(), "a\"b");
  EXPECT_EQ(list.item(2).i64(), -7);
  EXPECT_EQ(list.item(3).u64(), 123456789012u);
  EXPECT_TRUE(list.item(4).boolean());
  EXPECT_EQ(list.item(7).str(), "plain");
  EXPECT_EQ(list.item(9).i64(), INT64_MIN);
  EXPECT_EQ(list.item(10).u64(), 268435455u);
  EXPECT_EQ(list.item(11).u64(), 268435456u);
  EXPECT_EQ(values[1].kind(), detail::Kind::Bool);
  EXPECT_FALSE(values[1].boolean());
}

// Decoding errors still point where they did (the document finds ends from the text).
TEST(Document, DecodingErrorsKeepTheirPositions) {
  auto as_rows = [](std::string_view text) { return decode_text<std::vector<std::string>>(text); };
  EXPECT_EQ(as_rows("[\"a\", \"b\\u00e9\", 7]").error(),
            "invalid type: integer `7`, expected a string at line 1 column 18");
  EXPECT_EQ(as_rows("[\"a\", {\"x\": [1, 2]}\n]").error(),
            "invalid type: map, expected a string at line 1 column 6");
  using Sizes = std::map<std::string, std::uint8_t>;
  EXPECT_EQ(decode_text<Sizes>("{\"\\u0041\": 300 }").error(),
            "invalid value: integer `300`, expected u8 at line 1 column 14");
}

// A long string in a reply is named by its start in error texts, not copied whole.
TEST(Document, ErrorsQuoteLongStringsByTheirStart) {
  const std::string text = "[\"" + std::string(1'000'000, 'x') + "\"]";
  const std::string expected = "invalid type: string \"" + std::string(300, 'x') +
                               "\"… (1000000 bytes), expected u32 at line 1 column 1000003";
  EXPECT_EQ(decode_text<std::vector<std::uint32_t>>(text).error(), expected);
  EXPECT_EQ(decode<std::vector<std::uint32_t>>(*parse(text)).error(),
            expected.substr(0, expected.find(" at line")));
}

// Texts from other hosts: parsed like parse() within 8 times their size; denser ones are
// refused once their tree passes that.
TEST(ParseReply, RefusesTreesLargerThanEightTimesTheText) {
  for (const auto& [name, text] : dense_shapes()) {
    auto reply = parse_reply(text);
    auto plain = parse(text);
    ASSERT_TRUE(plain.has_value()) << name;
    if (reply.has_value()) {
      EXPECT_EQ(*reply, *plain) << name;
    } else {
      EXPECT_EQ(reply.error(),
                "JSON text too dense to read: its values would take more than 8 "
                "times its " +
                    std::to_string(text.size()) + " bytes in memory")
          << name;
    }
  }
  // The shapes of a separate allocation per value are refused; text-heavy ones pass.
  EXPECT_FALSE(parse_reply(array_of("[]", 100'000)).has_value());
  EXPECT_FALSE(parse_reply(array_of("\"\"", 100'000)).has_value());
  EXPECT_FALSE(parse_reply(array_of("{\"a\":0}", 50'000)).has_value());
  EXPECT_TRUE(parse_reply("\"" + std::string(1'000'000, 'a') + "\"").has_value());
  EXPECT_TRUE(parse_reply(array_of("\"" + std::string(40, 'w') + "\"", 20'000)).has_value());
  // Short texts have an allowance: a dense answer of a few kilobytes is read.
  EXPECT_EQ(parse_reply(array_of("[]", 1000))->size(), 1000u);
  // Syntax errors read as they do everywhere, also one past where the tree grew too large.
  EXPECT_EQ(parse_reply("[1,]").error(), "trailing comma at line 1 column 4");
  std::string dense = array_of("[]", 100'000);
  dense.back() = ',';
  dense += ']';
  EXPECT_EQ(parse_reply(dense).error(),
            "trailing comma at line 1 column " + std::to_string(dense.size()));
  EXPECT_EQ(parse_reply(array_of("\"\"", 100'000) + " x").error(),
            "trailing characters at line 1 column " + std::to_string(300'003));
  EXPECT_EQ(parse_reply("{\"a\":1,\"a\":2}")->at("a"), 2);
}

}  // namespace
}  // namespace kavrel::json
