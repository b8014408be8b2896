// decode_text reads most texts in one pass straight into the records and goes through the
// positioned document only when that pass gives up. Both ways must agree on every text: the
// same value, or (through the positioned document) the same error text and position.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "scraper/app_store_search.h"
#include "support/fixtures.h"

namespace {

// One field of each kind the one-pass reader fills.
struct Leaf {
  std::string text;
  std::optional<std::uint64_t> u;
  std::optional<std::int64_t> i;
  std::optional<double> d;
  std::optional<float> f;
  std::optional<bool> b;
  std::optional<std::int8_t> small;
  std::optional<std::vector<std::string>> list;
  std::optional<std::map<std::string, std::int32_t>> map;
  std::uint16_t kept = 5;

  // Reals by their bits: -0.0 is not 0.0 here.
  friend bool operator==(const Leaf& a, const Leaf& b) {
    auto bits = [](const auto& x) {
      return x ? std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(double(*x)))
               : std::nullopt;
    };
    return a.text == b.text && a.u == b.u && a.i == b.i && bits(a.d) == bits(b.d) &&
           bits(a.f) == bits(b.f) && a.b == b.b && a.small == b.small && a.list == b.list &&
           a.map == b.map && a.kept == b.kept;
  }
};

struct Tree {
  std::vector<Leaf> leaves;
  std::optional<Leaf> one;
  bool operator==(const Tree&) const = default;
};

// Every missing key keeps the default-constructed record's value.
struct Loose {
  std::string name = "none";
  std::vector<std::uint32_t> sizes;
  bool operator==(const Loose&) const = default;
};

}  // namespace

template <>
struct kavrel::json::Record<Leaf> {
  static constexpr std::string_view name = "Leaf";
  static constexpr auto fields = std::make_tuple(
      field("text", &Leaf::text), field("u", &Leaf::u), field("i", &Leaf::i), field("d", &Leaf::d),
      field("f", &Leaf::f), field("b", &Leaf::b), field("small", &Leaf::small),
      field("list", &Leaf::list), field("map", &Leaf::map), field("kept", &Leaf::kept).defaulted());
};

template <>
struct kavrel::json::Record<Tree> {
  static constexpr std::string_view name = "Tree";
  static constexpr auto fields =
      std::make_tuple(field("leaves", &Tree::leaves), field("one", &Tree::one));
};

template <>
struct kavrel::json::Record<Loose> {
  static constexpr std::string_view name = "Loose";
  static constexpr bool defaults = true;
  static constexpr auto fields =
      std::make_tuple(field("name", &Loose::name), field("sizes", &Loose::sizes));
};

namespace kavrel::json {
namespace {

static_assert(detail::direct_decodable<Tree>());
static_assert(detail::direct_decodable<scraper::ITunesResponse>());
static_assert(!detail::direct_decodable<std::vector<Json>>());

// Checks that both ways agree on `text`; returns whether the one-pass reader took it.
template <class T>
bool agrees(std::string_view text) {
  const auto positioned = detail::decode_positioned<T>(text);
  T direct{};
  const bool taken = detail::decode_direct(text, direct);
  if (taken) {
    EXPECT_TRUE(positioned.has_value()) << "taken by the one-pass reader only: " << text;
    if (positioned) {
      EXPECT_TRUE(direct == *positioned) << text;
    }
  }
  const auto decoded = decode_text<T>(text);
  EXPECT_EQ(decoded.has_value(), positioned.has_value()) << text;
  if (decoded && positioned) {
    EXPECT_TRUE(*decoded == *positioned) << text;
  } else if (!decoded && !positioned) {
    EXPECT_EQ(decoded.error(), positioned.error()) << text;
  }
  return taken;
}

std::string leaf(std::string_view members) {
  return "{\"leaves\":[],\"one\":{" + std::string(members) + "}}";
}

// Texts that read fine, and texts that fail anywhere (syntax, UTF-8, numbers, depth, fields):
// the one-pass reader takes exactly the ones the positioned path accepts.
TEST(DirectDecode, AgreesWithThePositionedPath) {
  const std::string nested126 = std::string(126, '[') + std::string(126, ']');
  const std::string nested127 = std::string(127, '[') + std::string(127, ']');
  const std::vector<std::string> texts = {
      // Fine.
      R"({"leaves":[]})",
      R"({"leaves":[{"text":"a"}],"one":null,"other":[1,{"x":[true,false,null]},"s",-2.5e3]})",
      " \t\r\n{ \"leaves\" : [ { \"text\" : \"a\" , \"kept\" : 7 } ] } \n",
      leaf(R"("text":"a\nb\t\"q\" \\ \/ \b\f\r")"),
      leaf(R"("text":"\u00e9\u20AC\ud83d\ude00\uDBFF\uDFFF x\u0000y")"),
      leaf("\"text\":\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""),
      leaf(R"("t\u0065xt":"escaped key")"),
      leaf(R"("text":"","list":["a","\n",""],"map":{"a":1,"b":-2,"a":3}})"),
      leaf(R"("text":"","u":0,"i":-1,"d":-0,"f":-0.0,"b":true,"small":-128})"),
      leaf(R"("text":"","u":18446744073709551615,"i":-9223372036854775808,"small":127})"),
      leaf(R"("text":"","d":18446744073709551616,"f":3.5e38,"i":9223372036854775807})"),
      leaf(R"("text":"","d":1e-400,"f":-1e-50,"u":null,"i":null,"b":false})"),
      leaf(R"("text":"","d":1.7976931348623157e308,"f":1E+2})"),
      leaf(R"("text":"","d":123456789012345678901234567890})"),
      R"({"leaves":[],"skipped":)" + nested126 + "}",
      // Syntax errors.
      "",
      "   ",
      R"({"leaves":[]} x)",
      R"({"leaves":[],})",
      R"({"leaves":[{"text":"a"},]})",
      R"({"leaves" []})",
      R"({leaves:[]})",
      R"({"leaves":[]})"
      "\x01",
      R"({"leaves":[],"skipped":)" + nested127 + "}",
      R"({"leaves":[],"skipped":[nul]})",
      R"({"leaves":[],"skipped":tru})",
      R"({"leaves":[],"skipped":"\x"})",
      "{\"leaves\":[],\"skipped\":\"a\x01\"}",
      "{\"leaves\":[],\"skipped\":\"a\nb\"}",
      "{\"leaves\":[],\"skipped\":\"\xC3\"}",
      "{\"leaves\":[],\"skipped\":\"\xC3\x28\"}",
      "{\"leaves\":[],\"skipped\":\"\xC0\xAF\"}",
      "{\"leaves\":[],\"skipped\":\"\xED\xA0\x80\"}",
      "{\"leaves\":[],\"skipped\":\"\xF4\x90\x80\x80\"}",
      "{\"leaves\":[],\"skipped\":\"\xE2\x82\"}",
      "{\"leaves\":[],\"skipped\":\xC3\xA9}",
      leaf("\"text\":\"\xE2\x82\""),
      leaf("\"text\":\"ok\xFF\""),
      leaf("\"text\":\"a\x1F\""),
      leaf(R"("text":"\ud83d")"),
      leaf(R"("text":"\ude00")"),
      leaf(R"("text":"\ud83d\u0041")"),
      leaf(R"("text":"\ud83d\n")"),
      leaf(R"("text":"\ud83d\ud83d")"),
      leaf(R"("text":"\u12")"),
      leaf(R"("text":"\u12G4")"),
      leaf(R"("text":"\q")"),
      leaf(R"("text":"a\")"),
      leaf(R"("text":"a\\")"),
      leaf(R"("text":"a\\\"")"),
      leaf(R"("text":"a\\\\"x)"),
      leaf(R"("text":"",)"),
      leaf(R"("text":"","d":01)"),
      leaf(R"("text":"","d":1.)"),
      leaf(R"("text":"","d":.5)"),
      leaf(R"("text":"","d":-)"),
      leaf(R"("text":"","d":1e)"),
      leaf(R"("text":"","d":1e+)"),
      leaf(R"("text":"","d":-a)"),
      leaf(R"("text":"","d":1e309)"),
      leaf(R"("text":"","d":-1e309)"),
      leaf(R"("text":"","skipped":1e999)"),
      // Decoding errors.
      R"({})",
      R"({"leaves":[{}]})",
      R"({"leaves":{}})",
      R"({"leaves":[],"leaves":[]})",
      leaf(R"("text":"a","te\u0078t":"b")"),
      leaf(R"("text":null)"),
      leaf(R"("text":5)"),
      leaf(R"("text":"","u":-1)"),
      leaf(R"("text":"","u":1.0)"),
      leaf(R"("text":"","u":"1")"),
      leaf(R"("text":"","i":9223372036854775808)"),
      leaf(R"("text":"","i":-9223372036854775809)"),
      leaf(R"("text":"","small":128)"),
      leaf(R"("text":"","small":-129)"),
      leaf(R"("text":"","d":"1")"),
      leaf(R"("text":"","d":[])"),
      leaf(R"("text":"","b":1)"),
      leaf(R"("text":"","b":nul)"),
      leaf(R"("text":"","list":"a")"),
      leaf(R"("text":"","list":[1])"),
      leaf(R"("text":"","map":[])"),
      leaf(R"("text":"","map":{"a":"b"})"),
      leaf(R"("text":"","kept":65536)"),
      R"([[]])",
      R"("text")",
      R"(null)",
  };
  for (const auto& text : texts) {
    const bool taken = agrees<Tree>(text);
    EXPECT_EQ(taken, detail::decode_positioned<Tree>(text).has_value()) << text;
  }
}

// A record written as an array is left to the positioned path, which reads it as its fields
// in order; the results are the same.
TEST(DirectDecode, RecordsAsArraysAndDefaults) {
  for (const char* text :
       {R"({"leaves":[["a",1,-1,0.5,1.5,true,3,["x"],{"k":1},9]]})", R"({"leaves":[["a"]]})",
        R"({"leaves":[["a",1,-1,0.5,1.5,true,3,null,null,9,10]]})"}) {
    EXPECT_FALSE(agrees<Tree>(text)) << text;
  }
  for (const char* text : {R"({})", R"({"name":"x"})", R"({"sizes":[1,2]})",
                           R"({"name":"x","name":"y"})", R"({"sizes":[-1]})"}) {
    agrees<Loose>(text);
  }
  EXPECT_TRUE(agrees<Loose>(R"({"sizes":[1,2]})"));
  const auto loose = decode_text<Loose>(R"({"sizes":[1,2]})");
  ASSERT_TRUE(loose.has_value());
  EXPECT_EQ(loose->name, "none");
}

// Strings at every offset against the 16- and 32-byte blocks: escapes, non-ASCII text and errors
// right at a block's edge.
TEST(DirectDecode, StringsAtEveryBlockOffset) {
  const std::vector<std::string> tails = {
      R"(\n)",       R"(\")",
      R"(\\)",       R"(\\\")",
      "\xC3\xA9",    "\xF0\x9F\x98\x80",
      R"(\u00e9)",   R"(\ud83d\ude00)",
      "\xC3",        "\x01",
      R"(\x)",       R"(\ud83d)",
      "\xE2\x82",    R"(\u12)",
      R"(\ude00)",   R"(\ud83d\u0041)",
      R"(\ud83d\n)",
  };
  for (std::size_t pad = 0; pad <= 70; ++pad) {
    for (const auto& tail : tails) {
      const std::string run(pad, 'a');
      agrees<Tree>(leaf("\"text\":\"" + run + tail + run + tail + "\""));
      agrees<Tree>(leaf("\"text\":\"\",\"skipped\":\"" + run + tail + "\""));
    }
  }
}

// Real iTunes replies: taken by the one-pass reader, and every cut-short text (every prefix of
// a real reply) and every reply with one byte changed to a quote, a backslash or a bracket
// fails with the same message as through the positioned path.
TEST(DirectDecode, RealRepliesWholeAndCut) {
  const std::string folder = "itunes_search_lookup/";
  for (const char* name :
       {"2019_mas_search_macSoftware_things.json", "2016_fastlane_lookup_id_338986109_fr.json",
        "2019_mas_lookup_slack.json", "2016_fastlane_lookup_empty_results.json"}) {
    const std::string text = test::read_file(test::real_fixture(folder + name));
    EXPECT_TRUE(agrees<scraper::ITunesResponse>(text)) << name;
  }
  const std::string text =
      test::read_file(test::real_fixture(folder + "2016_fastlane_lookup_id_338986109_fr.json"));
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    const std::string_view cut_short = std::string_view(text).substr(0, cut);
    EXPECT_EQ(agrees<scraper::ITunesResponse>(cut_short),
              detail::decode_positioned<scraper::ITunesResponse>(cut_short).has_value())
        << cut;
  }
  for (std::size_t at = 0; at < text.size(); at += 7) {
    for (const char c : {'"', '\\', '}'}) {
      std::string changed = text;
      changed[at] = c;
      agrees<scraper::ITunesResponse>(changed);
    }
  }
}

}  // namespace
}  // namespace kavrel::json
