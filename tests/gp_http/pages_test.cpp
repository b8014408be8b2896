/*
 * Checks the page readers from three sides: saved store pages, hand-made blocks put through the
 * page builders, and damaged or huge input. The block scanner is compared with RE2 running the
 * block pattern, so both get the same text and must return equal lists of keys and raw data. Later
 * tests go up the layers: raw blocks, blocks parsed as JSON, values found by index path, then
 * search results and app details. The readers return either a value or an error text, and the
 * tests pin the exact wording of many errors as well as the values.
 */
#include "gp_http/pages.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

#include "page_builders.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"

namespace kavrel::gp_http {
namespace {

using testing::block;
using testing::detail_d;
using testing::detail_data;
using testing::json;
using testing::page;
using testing::search_data;
using testing::search_item;

// The argument is relative to the root of the real fixtures, so the constants below start with the
// fixture's folder name.
std::string fixture(const std::string& relative) {
  return test::read_file(test::real_fixture(relative));
}

// The folder and the year matter to the tests: pages from different years have different layouts,
// and several tests expect an older page to give less, or an error.
const std::string kSearch2026 = "gp_search_html/2026_MrAdex77_search_panda_en-us.html";
const std::string kSearch2022 = "gp_search_html/2022_sunaoka_search_unicorns_en-us.html";
const std::string kTranslate2026 =
    "gp_app_html/2026_MrAdex77_details_com.google.android.apps.translate.html";
const std::string kMinecraft2026 = "gp_app_html/2026_MrAdex77_details_com.mojang.minecraftpe.html";
const std::string kMinecraft2022 =
    "gp_app_html/2022_sunaoka_details_com.mojang.minecraftpe_en-us.html";
const std::string kInstagram2022 =
    "gp_app_html/2022_sunaoka_details_com.instagram.android_zh-cn.html";
const std::string kIgtv2019 = "gp_app_html/2019_JoMingyu_details_com.instagram.igtv.html";

// ---- The block pattern, run by RE2 itself, as the reference for the scanner ----------------

struct Found {
  // Empty when the call has no key part, which is different from a key that holds text. An empty
  // key cannot turn up from the pattern, as it wants at least one character between the quotes.
  std::optional<std::string> key;
  std::string data;
  bool operator==(const Found&) const = default;
};

// gtest uses this to print a mismatch. The data is cut to its first 60 bytes because a block of a
// real page would flood the log, so two entries that print alike can still differ further on.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << (f.key ? *f.key : "<none>") << ", " << f.data.substr(0, 60) << "}";
}

// Collects matches from left to right without overlap: each search starts where the last match
// ended, which is right behind its "sideChannel:". A scanner that went on from another place would
// give a different list for calls nested in each other.
std::vector<Found> with_re2(std::string_view html) {
  // \s of the pattern is Unicode white space.
  static const std::string ws =
      "[\\t\\n\\x0B\\f\\r "
      "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
  // The order is fixed: key, then hash, then data, with the first two optional. The dot does not
  // match a newline in RE2 by default, so data must stay on one line, while the key may span lines
  // and the white space before sideChannel may hold newlines. The lazy data part ends at the first
  // comma that is followed by sideChannel:, even inside a JSON string.
  static const RE2 re("AF_initDataCallback\\(\\{(?:key:" + ws + "*'([^']+)'," + ws + "*)?(?:hash:" +
                      ws + "*'[^']+'," + ws + "*)?data:(.*?)," + ws + "*sideChannel:");
  EXPECT_TRUE(re.ok()) << re.error();
  std::vector<Found> out;
  // The groups point into this same memory, which is what makes the pointer subtraction at the end
  // of the loop a valid offset into html.
  re2::StringPiece input(html.data(), html.size());
  re2::StringPiece groups[3];
  std::size_t pos = 0;
  // A match may end exactly at the end of the text, so pos can equal the size and one last search
  // there finds nothing. The loop ends because a match holds at least the literal parts, so pos
  // grows each time.
  while (pos <= html.size() && re.Match(input, pos, html.size(), RE2::UNANCHORED, groups, 3)) {
    Found f;
    // RE2 gives a group that took no part in the match a null data pointer, and that is how a call
    // without a key is told apart here.
    if (groups[1].data() != nullptr) f.key = std::string(groups[1].data(), groups[1].size());
    f.data = std::string(groups[2].data(), groups[2].size());
    out.push_back(std::move(f));
    pos = static_cast<std::size_t>(groups[0].data() + groups[0].size() - html.data());
  }
  return out;
}

// Turns the scanner's blocks into the same owned form as the reference, in the order found, so
// that one vector comparison covers number, order, keys and data.
std::vector<Found> with_scanner(std::string_view html) {
  std::vector<Found> out;
  for (const RawDataBlock& b : find_data_blocks(html)) {
    Found f;
    if (b.key) f.key = std::string(*b.key);
    f.data = std::string(b.data);
    out.push_back(std::move(f));
  }
  return out;
}

TEST(DataBlocks, ScannerAgreesWithTheRegexOnRealPages) {
  for (const std::string& name : {kSearch2026, kSearch2022, kTranslate2026, kMinecraft2026,
                                  kMinecraft2022, kInstagram2022, kIgtv2019}) {
    const std::string html = fixture(name);
    // The whole lists are compared, so a block that is missed, added or cut elsewhere fails the
    // test, and the name tells which page it was.
    EXPECT_EQ(with_scanner(html), with_re2(html)) << name;
  }
}

TEST(DataBlocks, ScannerAgreesWithTheRegexOnEdgeCases) {
  // Some results are easy to get wrong. In the case with no comma after [1], data runs on into the
  // second call and the two give one block, "[1] sideChannel: {}}) AF_initDataCallback({data:[2]".
  // In the nested case the outer call wins, and its data is "AF_initDataCallback({data:[2]". With
  // hash before key, or with an empty key, no block is found. The byte escapes are Unicode spaces
  // in UTF-8, such as U+00A0 and U+3000.
  const std::string cases[] = {
      "AF_initDataCallback({key: 'ds:1', hash: '2', data:[1], sideChannel: {}})",
      "AF_initDataCallback({hash: '2', data:[1], sideChannel: {}})",
      "AF_initDataCallback({data:[1],sideChannel:{}})",
      "AF_initDataCallback({hash: '2', key: 'ds:1', data:[1], sideChannel: {}})",
      "AF_initDataCallback({key: 'ds:1', data:[1,\n2], sideChannel: {}})",
      "AF_initDataCallback({key: 'ds:1', data:[1],\n\n  sideChannel: {}})",
      "AF_initDataCallback({key: 'ds:1', data:[\"a, sideChannel: b\"], sideChannel: {}})",
      "AF_initDataCallback({key: '', data:[1], sideChannel: {}})",
      "AF_initDataCallback({key:'k',data:[1],\xC2\xA0\xE3\x80\x80sideChannel: {}})",
      "AF_initDataCallback({key:\xE2\x80\x83'k',\xE2\x80\xA8hash:'h',data:[1], sideChannel: {}})",
      "AF_initDataCallback({key: 'a\nb', data:[1], sideChannel: {}})",
      "AF_initDataCallback({key: 'ds:1', isError:  false , hash: '8', data:function(){return "
      "[1]}});",
      "AF_initDataCallback({data:[1] sideChannel: {}}) AF_initDataCallback({data:[2], sideChannel: "
      "{}})",
      "AF_initDataCallback({data:AF_initDataCallback({data:[2], sideChannel: {}}), sideChannel:",
      "AF_initDataCallback({key: 'AF_initDataCallback({data:[3], sideChannel: ', data:[4], "
      "sideChannel: x",
      "AF_initDataCallback({data:[1],sideChannel:,sideChannel:",
      "AF_initDataCallback({data:, sideChannel:",
      "AF_initDataCallback({data:",
      "AF_initDataCallback({key: 'x",
      "",
  };
  for (const std::string& html : cases) EXPECT_EQ(with_scanner(html), with_re2(html)) << html;
}

// The search looks at many positions at once: a block at every distance from where it starts,
// after text full of the needle's first byte, and cut off near the end.
TEST(DataBlocks, ScannerAgreesWithTheRegexAtEveryOffset) {
  // The block is 61 bytes long and its "sideChannel:" ends at byte 56. A cut at 56 or later
  // therefore still gives a block, and a shorter cut gives none.
  const std::string block = "AF_initDataCallback({key: 'ds:1', data:[1], sideChannel: {}})";
  // 140 steps take the start of the block past two full runs of 64 bytes. They also run pad % 70
  // through its range twice, so each cut length is met at two different offsets.
  for (std::size_t pad = 0; pad < 140; ++pad) {
    // In the last text the first 40 bytes end in "data:[", so this open call swallows the colons
    // and the whole block behind them up to its "sideChannel:". One match covers both calls, and a
    // scanner that restarted at the second call would differ.
    for (const std::string& html :
         {std::string(pad, 'A') + block + std::string(pad % 9, '{'),
          std::string(pad, 'x') + block + block, std::string(pad, '{') + block.substr(0, pad % 70),
          std::string(pad, 's') + block.substr(0, 40) + std::string(pad, ':') + block}) {
      ASSERT_EQ(with_scanner(html), with_re2(html)) << html;
    }
  }
}

// Long text where the literals' first and last bytes stand at the literals' distance all the
// way (near misses in every 64 bytes), and the block at every offset behind it.
TEST(DataBlocks, ScannerAgreesWithTheRegexBehindLongNearMisses) {
  // The misses are as long as the real literals, 21 and 12 bytes, and differ from them in a single
  // inner byte. A check of only the first and last byte accepts them, so the full comparison has
  // to turn them down.
  std::string call_misses, side_misses;
  for (int i = 0; i < 300; ++i)
    call_misses += i % 2 ? "AF_initDataCallbacK({" : "AF_initDataCallback{{";
  for (int i = 0; i < 300; ++i) side_misses += "sideChannal:";
  for (std::size_t pad = 0; pad < 64; ++pad) {
    // The side misses stand both inside the data string and behind the block. Those inside must
    // not end the data early, and those behind must not start or lengthen anything.
    const std::string html = call_misses + std::string(pad, ' ') +
                             "AF_initDataCallback({key: 'ds:4', data:[\"" + side_misses +
                             "\"], sideChannel: {}})" + side_misses;
    const std::vector<Found> found = with_scanner(html);
    ASSERT_EQ(found, with_re2(html)) << pad;
    // Agreement alone would also hold if both sides found nothing, so the number is checked too,
    // and it must be before found[0] is read.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].key, "ds:4");
    // The 4 extra bytes are the [" before the misses and the "] after them: 300 times 12 is 3600,
    // so the data has 3604 bytes.
    EXPECT_EQ(found[0].data.size(), side_misses.size() + 4);
  }
}

TEST(DataBlocks, ScannerAgreesWithTheRegexOnGeneratedText) {
  // Whole literals, broken-off ones such as "AF_init", quotes, commas and several kinds of white
  // space. Drawn at random, they often form calls that are almost right, which plain random bytes
  // would hardly ever do.
  const std::vector<std::string> tokens = {"AF_initDataCallback({",
                                           "key:",
                                           "hash:",
                                           "data:",
                                           "'",
                                           "'ds:4'",
                                           ",",
                                           " ",
                                           "\n",
                                           "\t",
                                           "sideChannel:",
                                           "[1]",
                                           "x",
                                           "\"",
                                           "\xC2\xA0",
                                           "\xE2\x80\x8A",
                                           "{",
                                           "}",
                                           ")",
                                           "',",
                                           "AF_init",
                                           "sideChannel"};
  // The seed is fixed and the standard defines the output of mt19937, so with plain % the same
  // 4000 texts come up on each run and platform. Changing the tokens or their order changes the
  // texts.
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string html;
    // Gives 1 to 30 tokens. The empty text is among the edge cases above.
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) html += tokens[rng() % tokens.size()];
    ASSERT_EQ(with_scanner(html), with_re2(html)) << html;
  }
}

TEST(DataBlocks, RealPagesYieldTheirKeyedBlocks) {
  auto blocks = extract_af_init_data(fixture(kSearch2026));
  std::vector<std::string> keys;
  // A block without a key would show up as "-" in the list rather than vanish from it.
  for (const auto& b : blocks) keys.push_back(b.key.value_or("-"));
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ds:0", "ds:1", "ds:2", "ds:3", "ds:5", "ds:6", "ds:4"}));
  EXPECT_TRUE(blocks.back().data.is_array());
  // The legacy layout (data:function(){...}, isError between key and hash) has no block.
  EXPECT_TRUE(extract_af_init_data(fixture(kIgtv2019)).empty());
}

TEST(DataBlocks, KeysHashesAndBrokenData) {
  const std::string html =
      "AF_initDataCallback({hash: '9', data:[1], sideChannel: {}});\n"  // no key: found
      "AF_initDataCallback({hash: '9', key: 'ds:2', data:[2], sideChannel: {}});\n"  // wrong order:
                                                                                     // not found
      "AF_initDataCallback({key: 'ds:3', data:[3,\n4], sideChannel: {}});\n"  // spans lines: not
                                                                              // found
      "AF_initDataCallback({key: 'ds:4', data:[\"a, sideChannel: b\"], sideChannel: {}});\n"  // cut
                                                                                              // inside
                                                                                              // the
                                                                                              // string
      "AF_initDataCallback({key: 'ds:5', data:[5,], sideChannel: {}});\n"  // broken JSON
      "AF_initDataCallback({key: 'ds:6', data:{\"a\":[6]}, sideChannel: {}});\n";
  // The raw scan does not look at the JSON, so the block cut inside its string and the one with
  // the stray comma still count. With the keyless block and ds:6 that makes four.
  auto raw = find_data_blocks(html);
  ASSERT_EQ(raw.size(), 4u);
  EXPECT_FALSE(raw[0].key.has_value());
  EXPECT_EQ(raw[1].key, "ds:4");
  EXPECT_EQ(raw[1].data, "[\"a");
  auto blocks = extract_af_init_data(html);
  // Parsing then drops the two whose data is not valid JSON, "[\"a" and "[5,]". Dropping them is
  // silent: the good blocks around them keep their order and no error is raised.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_FALSE(blocks[0].key.has_value());
  EXPECT_EQ(blocks[0].data, json::array({1}));
  EXPECT_EQ(blocks[1].key, "ds:6");
  EXPECT_EQ(blocks[1].data, json::parse(R"({"a":[6]})"));
}

TEST(DataBlocks, NumbersKeepTheirKindsIncludingHugeIntegers) {
  auto blocks = extract_af_init_data(
      block("ds:1", "[1,-2,2.5,18446744073709551615,99999999999999999999,-0]"));
  ASSERT_EQ(blocks.size(), 1u);
  const json& d = blocks[0].data;
  EXPECT_TRUE(d[0].is_number_unsigned());
  // is_number_integer is also true for unsigned values in this library, so the second half is
  // needed to show that -2 is held as a signed number.
  EXPECT_TRUE(d[1].is_number_integer() && !d[1].is_number_unsigned());
  EXPECT_TRUE(d[2].is_number_float());
  // This is the largest value that fits 64 unsigned bits, and it must come through exactly. A
  // double could not hold it.
  EXPECT_EQ(d[3].get<std::uint64_t>(), 18446744073709551615ull);
  // One digit longer than 64 bits can hold, so the library falls back to a double, whose nearest
  // value is 1e20.
  EXPECT_TRUE(d[4].is_number_float());
  EXPECT_DOUBLE_EQ(d[4].get<double>(), 1e20);
}

TEST(DataBlocks, NestingBeyondTheLimitIsSkipped) {
  // 128 nested arrays are still read and 129 are not, so the two strings stand on either side of
  // the limit. Of the two blocks only the first comes out.
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(extract_af_init_data(block("a", ok) + block("b", deep)).size(), 1u);
}

// ---- Index paths ---------------------------------------------------------------------------

TEST(IndexPath, ErrorsNameTheFailingStepAndThePath) {
  // Ten elements, so the very first step of the path fails. The message names that step and then
  // the whole path, not just the part walked so far.
  json d = json::array();
  for (int i = 0; i < 10; ++i) d.push_back(i);
  EXPECT_EQ(get_str_at_path(d, {72, 0, 1}).error(), "Index 72 not found in path [72, 0, 1]");
  json e = detail_d();
  // Here each step succeeds and the value at the end is the number 12, so the error is about the
  // type and not about an index.
  e[72] = json::array({json::array({nullptr, 12})});
  EXPECT_EQ(get_str_at_path(e, {72, 0, 1}).error(), "Expected string at path [72, 0, 1]");
  // Step 0 gives a string, which cannot be indexed. Step 1 is then reported as not found, just as
  // if an array had been too short.
  e[72] = json::array({"not an array"});
  EXPECT_EQ(get_str_at_path(e, {72, 0, 1}).error(), "Index 1 not found in path [72, 0, 1]");
  EXPECT_EQ(get_str_at_path(detail_d(), {72, 0, 1}).value(), "A long description.");
  // An empty path takes no step and reads the top value itself.
  EXPECT_EQ(get_str_at_path(json("top"), {}).value(), "top");
  EXPECT_EQ(format_index_path({}), "[]");
}

// ---- Search pages --------------------------------------------------------------------------

TEST(SearchPage, Real2026PageYieldsItsResultList) {
  auto hits = parse_search_html(fixture(kSearch2026));
  ASSERT_TRUE(hits.has_value()) << hits.error();
  // The number is asserted before front() and the fixed positions below are used, as reading them
  // from a shorter list would be undefined.
  ASSERT_EQ(hits->size(), 19u);
  const auto& [title, m] = hits->front();
  EXPECT_EQ(title, "Little Panda's Restaurant");
  EXPECT_EQ(m.app_id, "com.sinyee.babybus.restaurant");
  EXPECT_EQ(m.developer, "BabyBus");
  ASSERT_TRUE(m.avg_rating.has_value());
  EXPECT_NEAR(*m.avg_rating, 4.1926, 1e-3);
  EXPECT_EQ(m.download_count, "100,000,000+");
  EXPECT_EQ(m.store_url,
            "https://play.google.com/store/apps/details?id=com.sinyee.babybus.restaurant");
  // Rating count and category stay absent on search results, while the app page tests below expect
  // them to be filled.
  EXPECT_FALSE(m.rating_count.has_value());
  EXPECT_FALSE(m.category.has_value());
  // An app without a rating on the page keeps an absent one.
  EXPECT_EQ((*hits)[3].first, "Panda Restaurant");
  EXPECT_FALSE((*hits)[3].second.avg_rating.has_value());
  EXPECT_EQ((*hits)[4].second.app_id, "com.sgn.pandapop.gp");
  EXPECT_EQ(hits->back().first, "Little Panda's Restaurant Chef");
  // Holds for the whole list: an item without a title or an id must have been left out, not passed
  // on half empty.
  for (const auto& [t, meta] : *hits) {
    EXPECT_FALSE(t.empty());
    EXPECT_TRUE(meta.app_id.has_value() && !meta.app_id->empty());
  }
}

TEST(SearchPage, Real2022PageReadsFromTheFirstSection) {
  auto hits = parse_search_html(fixture(kSearch2022));
  ASSERT_TRUE(hits.has_value()) << hits.error();
  // This older page keeps its results in another section than the 2026 one, and the same call has
  // to find them.
  ASSERT_EQ(hits->size(), 30u);
  EXPECT_EQ(hits->front().first, "Kpopsies - Hatch Baby Unicorns");
  EXPECT_EQ(hits->front().second.developer, "TutoTOONS");
  EXPECT_EQ(hits->front().second.download_count, "10,000,000+");
}

TEST(SearchPage, PagesWithoutBlocksFail) {
  // The last input does hold a call, but its JSON is broken. Broken blocks are dropped before the
  // choice is made, so the page counts as having none and gives the same error as an empty one.
  for (const std::string& html : {std::string(""), std::string("<html>no data</html>"),
                                  fixture(kIgtv2019), block("ds:4", "[1,")}) {
    auto hits = parse_search_html(html);
    ASSERT_FALSE(hits.has_value());
    EXPECT_EQ(hits.error(), "No AF_initDataCallback blocks found in HTML");
  }
}

TEST(SearchPage, ChoosesDs4ElseTheLastBlock) {
  // The two lists differ in their one app, so the title in the result tells which block was read.
  const json good = json::array({search_item("app.one", "One")});
  const json other = json::array({search_item("app.two", "Two")});
  // ds:4 wins wherever it stands.
  auto hits = parse_search_html(
      page(block("ds:4", search_data(good).dump()) + block("ds:9", search_data(other).dump())));
  ASSERT_EQ(hits.value().size(), 1u);
  EXPECT_EQ(hits->front().first, "One");
  // Without ds:4, the last block.
  hits = parse_search_html(
      page(block("ds:1", search_data(good).dump()) + block("ds:9", search_data(other).dump())));
  EXPECT_EQ(hits.value().front().first, "Two");
  // A ds:4 whose JSON is broken is not a block: the next ds:4, else the last block.
  hits = parse_search_html(page(block("ds:4", "[[1,]") + block("ds:4", search_data(good).dump()) +
                                block("ds:9", search_data(other).dump())));
  EXPECT_EQ(hits.value().front().first, "One");
  hits = parse_search_html(page(block("ds:4", "[[1,]") + block("ds:9", search_data(other).dump())));
  EXPECT_EQ(hits.value().front().first, "Two");
  // Blocks, but no readable app: an empty list.
  hits = parse_search_html(page(block("ds:4", "[[null,[]]]")));
  // Finding no app is a success with an empty list. The error is kept for pages on which no block
  // could be parsed.
  ASSERT_TRUE(hits.has_value());
  EXPECT_TRUE(hits->empty());
}

TEST(SearchPage, FallsThroughThePathsUntilOneYieldsAnApp) {
  // Both items of this list are unreadable. It goes into section 1, while section 0 gets one good
  // app, so a list that is present but yields no app must not stop the search for another.
  json bad = json::array({nullptr, json::array({json::array({1})})});
  json data = search_data(bad, 1);
  data[0][1][0] = search_data(json::array({search_item("app.two", "Two")}), 0)[0][1][0];
  auto hits = parse_search_html(page(block("ds:4", data.dump())));
  ASSERT_EQ(hits.value().size(), 1u);
  EXPECT_EQ(hits->front().second.app_id, "app.two");
  // The third path: section 0, slot 28.
  hits = parse_search_html(page(
      block("ds:4", search_data(json::array({search_item("app.three", "Three")}), 0, 28).dump())));
  ASSERT_EQ(hits.value().size(), 1u);
  EXPECT_EQ(hits->front().first, "Three");
}

TEST(SearchPage, ItemsThatDoNotReadAreSkipped) {
  // The id sits at [0][0] of the inner array and the title at [3], so four elements are the fewest
  // that can hold both.
  json short_e = json::array({json::array({json::array({"app.four"}), nullptr, nullptr, "Four"})});
  // Five of these eight are dropped and three are kept, in page order. Without a string id and a
  // string title there is no result, but a bad optional field costs just that field.
  json items = json::array({
      nullptr,                                         // skipped
      json::array(),                                   // no wrapper
      json::array({json::array()}),                    // no id
      json::array({json::array({json::array({7})})}),  // id not a string
      search_item("app.num", 42),                      // title a number
      search_item("app.int", "Integer rating", 4),
      short_e,  // exactly four elements
      search_item("app.odd", "Odd fields", "4.5", 12, json::array()),
  });
  auto hits = parse_search_html(page(block("ds:4", search_data(items).dump())));
  ASSERT_EQ(hits.value().size(), 3u);
  EXPECT_EQ((*hits)[0].first, "Integer rating");
  // A whole-number rating counts as a rating and is widened to a double.
  EXPECT_EQ((*hits)[0].second.avg_rating, 4.0);
  EXPECT_EQ((*hits)[1].first, "Four");
  const AppMetadata& four = (*hits)[1].second;
  EXPECT_EQ(four.app_id, "app.four");
  EXPECT_EQ(four.store_url, "https://play.google.com/store/apps/details?id=app.four");
  EXPECT_FALSE(four.avg_rating || four.developer || four.download_count);
  const AppMetadata& odd = (*hits)[2].second;
  // Fields of the wrong JSON type are left absent and not converted: the text "4.5" is not read as
  // a number, nor the number 12 as a developer.
  EXPECT_FALSE(odd.avg_rating || odd.developer || odd.download_count);
}

// ---- App pages -----------------------------------------------------------------------------

TEST(AppPage, Real2026PagesYieldTheDetail) {
  auto translate =
      parse_app_detail_html(fixture(kTranslate2026), "com.google.android.apps.translate");
  ASSERT_TRUE(translate.has_value()) << translate.error();
  EXPECT_EQ(translate->title, "Google Translate");
  EXPECT_TRUE(translate->description.starts_with(
      "\xE2\x80\xA2 Text translation: Translate between 108 languages"));
  EXPECT_EQ(translate->metadata.developer, "Google LLC");
  EXPECT_EQ(translate->metadata.download_count, "1,000,000,000+");
  EXPECT_EQ(translate->metadata.category, "Tools");
  EXPECT_NEAR(translate->metadata.avg_rating.value_or(0), 4.265, 1e-3);
  EXPECT_EQ(translate->metadata.rating_count, 9039805u);
  // The id is the one passed in by the caller, and the store address is built from it.
  EXPECT_EQ(translate->metadata.app_id, "com.google.android.apps.translate");
  EXPECT_EQ(translate->metadata.store_url,
            "https://play.google.com/store/apps/details?id=com.google.android.apps.translate");
  EXPECT_EQ(translate->app_id, "com.google.android.apps.translate");
  EXPECT_EQ(translate->store, "Google Play");
  // The app page alone gives no reviews.
  EXPECT_TRUE(translate->reviews.empty());

  auto minecraft = parse_app_detail_html(fixture(kMinecraft2026), "com.mojang.minecraftpe");
  ASSERT_TRUE(minecraft.has_value()) << minecraft.error();
  EXPECT_EQ(minecraft->title, "Minecraft: Dream it, Build it!");
  EXPECT_EQ(minecraft->metadata.developer, "Mojang");
  EXPECT_EQ(minecraft->metadata.download_count, "50,000,000+");
  EXPECT_EQ(minecraft->metadata.category, "Arcade");
  EXPECT_EQ(minecraft->metadata.rating_count, 5715302u);
  EXPECT_GT(minecraft->description.size(), 1000u);
}

TEST(AppPage, OlderLayoutsDegradeOrFail) {
  // 2022: the details sit in ds:4, so ds:5 gives an app with nothing readable.
  for (const std::string& name : {kMinecraft2022, kInstagram2022}) {
    auto detail = parse_app_detail_html(fixture(name), "x");
    // A parsed ds:5 whose app data can be reached is enough for success. Title and description
    // then fall back to empty strings, so an empty title, not an error, marks a layout that was
    // not understood.
    ASSERT_TRUE(detail.has_value()) << name;
    EXPECT_EQ(detail->title, "");
    EXPECT_EQ(detail->description, "");
    EXPECT_EQ(detail->metadata.app_id, "x");
  }
  auto legacy = parse_app_detail_html(fixture(kIgtv2019), "com.instagram.igtv");
  ASSERT_FALSE(legacy.has_value());
  EXPECT_EQ(legacy.error(), "Could not find ds:5 block in app detail HTML");
}

TEST(AppPage, BlockAndShapeErrors) {
  // Each row pairs a page with the full error text it must give.
  struct Case {
    std::string html, error;
  };
  // The first four rows lack a usable ds:5: unlike the search page, the app page has no fallback
  // to another block. The others parse but cannot be walked to [1][2]; "[null,[1,2]]", for one,
  // has just indexes 0 and 1 there.
  const Case cases[] = {
      {"", "Could not find ds:5 block in app detail HTML"},
      {page(block("ds:4", detail_data(detail_d()).dump())),
       "Could not find ds:5 block in app detail HTML"},
      {page(block("ds:5", "[1,")), "Could not find ds:5 block in app detail HTML"},
      {page(block("ds:5", "{}")), "App data not found at ds:5[1][2]"},
      {page(block("ds:5", "[null]")), "App data not found at ds:5[1][2]"},
      {page(block("ds:5", "[null,[1,2]]")), "App data not found at ds:5[1][2]"},
      {page(block("ds:5", "[null,{\"a\":1}]")), "App data not found at ds:5[1][2]"},
  };
  for (const Case& c : cases) {
    auto detail = parse_app_detail_html(c.html, "x");
    ASSERT_FALSE(detail.has_value()) << c.html;
    EXPECT_EQ(detail.error(), c.error) << c.html;
  }
  // The first ds:5 that parses is the one read.
  auto detail = parse_app_detail_html(
      page(block("ds:5", "[") + block("ds:5", detail_data(detail_d()).dump())), "x");
  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(detail->title, "My App");
}

TEST(AppPage, FieldsFromHandMadeData) {
  // Sends the data through text and the full parser, so the values are checked as a page would
  // deliver them. value() throws on an error, which ends the test at once.
  auto read = [](const json& d, const std::string& id = "com.example") {
    return parse_app_detail_html(page(block("ds:5", detail_data(d).dump())), id).value();
  };
  AppDetail full = read(detail_d());
  EXPECT_EQ(full.title, "My App");
  EXPECT_EQ(full.description, "A long description.");
  EXPECT_EQ(full.metadata.developer, "Dev Co");
  EXPECT_EQ(full.metadata.download_count, "1,000,000+");
  EXPECT_EQ(full.metadata.category, "Tools");
  EXPECT_EQ(full.metadata.avg_rating, 4.25);
  EXPECT_EQ(full.metadata.rating_count, 1500000u);

  struct CountCase {
    json value;
    std::optional<std::uint64_t> expected;
  };
  // A count must be a whole number from 0 up to the largest signed 64-bit value. One more than
  // that is refused although the unsigned result type could hold it, and 0 is a real count, not an
  // absent one.
  const CountCase counts[] = {{1.5e6, std::nullopt},
                              {-5, std::nullopt},
                              {"1500000", std::nullopt},
                              {9223372036854775807ll, 9223372036854775807ull},
                              {9223372036854775808ull, std::nullopt},
                              {0, 0u}};
  for (const CountCase& c : counts) {
    // Starts from a fresh copy for each case, so one changed value cannot leak into the next.
    json d = detail_d();
    d[51][2][1] = c.value;
    EXPECT_EQ(read(d).metadata.rating_count, c.expected) << c.value.dump();
  }
  json d = detail_d();
  d[51][0][1] = 4;
  EXPECT_EQ(read(d).metadata.avg_rating, 4.0);
  d[51][0][1] = "4.5";
  EXPECT_FALSE(read(d).metadata.avg_rating.has_value());

  json no_desc = detail_d();
  // Title and developer data lie before index 72 and survive. A description that is missing
  // becomes an empty string, whereas a missing category is absent.
  no_desc.erase(no_desc.begin() + 72, no_desc.end());  // d[72] and beyond gone
  AppDetail partial = read(no_desc);
  EXPECT_EQ(partial.description, "");
  EXPECT_EQ(partial.title, "My App");
  EXPECT_FALSE(partial.metadata.category.has_value());

  AppDetail odd_id = read(detail_d(), "a b&c=d");
  EXPECT_EQ(odd_id.metadata.store_url, "https://play.google.com/store/apps/details?id=a b&c=d");
  EXPECT_EQ(odd_id.app_id, "a b&c=d");
}

TEST(AppPage, StoreAddressFollowsTheHostOverride) {
  test::ScopedEnv host("KAVREL_HOST_GOOGLE_PLAY", "http://127.0.0.1:9");
  // Just the scheme, host and port are replaced; the path and the id parameter stay as they are.
  EXPECT_EQ(details_page_url("x.y"), "http://127.0.0.1:9/store/apps/details?id=x.y");
}

// ---- Bad input -----------------------------------------------------------------------------

TEST(BadInput, TruncatedPagesNeverCrash) {
  for (const std::string& name : {kSearch2026, kTranslate2026}) {
    const std::string html = fixture(name);
    // The step is larger than a 97th of the page, so there are at most 97 cuts however long it is,
    // and the added 1 keeps the step above zero. The first cut is the empty page.
    for (std::size_t cut = 0; cut < html.size(); cut += html.size() / 97 + 1) {
      // A view costs no copy, and no zero byte marks the cut, so the parsers have to go by its
      // length. The results are dropped, as either a value or an error is fine here.
      const std::string_view part(html.data(), cut);
      (void)parse_search_html(part);
      (void)parse_app_detail_html(part, "x");
    }
  }
  // Cut just inside the ds:4 block: that block is lost, and the last block is read instead.
  const std::string html = fixture(kSearch2026);
  const std::size_t ds4 = html.find("AF_initDataCallback({key: 'ds:4'");
  ASSERT_NE(ds4, std::string::npos);
  // On this page ds:4 comes last, so with its end cut off ds:6 is the last complete block. It
  // parses but holds no apps, hence an empty list and no error.
  auto hits = parse_search_html(std::string_view(html.data(), ds4 + 5000));
  ASSERT_TRUE(hits.has_value());
  EXPECT_TRUE(hits->empty());
}

TEST(BadInput, HugePagesAreReadInOnePass) {
  // 50 MB of unfinished calls on one line: no block, no quadratic rescans.
  std::string junk;
  // 50u << 20 is 52,428,800 bytes, reserved up front so that the appends do not move the text.
  junk.reserve(50u << 20);
  while (junk.size() < (50u << 20)) junk += "AF_initDataCallback({key: 'k', data:[1] ";
  junk += ", sideChannel: {}})";
  auto raw = find_data_blocks(junk);
  // The one ending belongs to the first call, whose data then takes in all the later calls. A
  // scanner that looked for the ending anew from each call would read the 50 MB over and over.
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(parse_search_html(junk).error(), "No AF_initDataCallback blocks found in HTML");

  // 50 MB of unterminated keys.
  std::string keys;
  while (keys.size() < (50u << 20)) keys += "AF_initDataCallback({key: 'AF_initDataCallback({key: ";
  // A quote closes at the quote of the next repeat, but "AF_" follows it where a comma is needed,
  // so no call gets past its key.
  EXPECT_TRUE(find_data_blocks(keys).empty());

  // A real page padded to 50 MB still reads.
  std::string big = fixture(kSearch2026);
  // Brings the page to exactly 50 MB with spaces in front, so the block search has to cross them
  // before it meets the first call. The result must match the unpadded page's 19 apps.
  big.insert(0, std::string((50u << 20) - big.size(), ' '));
  EXPECT_EQ(parse_search_html(big).value().size(), 19u);

  // One 50 MB block nested far too deep is skipped, not recursed into.
  std::string deep = "AF_initDataCallback({key: 'ds:4', data:" + std::string(25u << 20, '[') +
                     std::string(25u << 20, ']') + ", sideChannel: {}})";
  // The block is found, but its nesting is far over the limit of 128, so it is dropped and none is
  // left.
  EXPECT_EQ(parse_search_html(deep).error(), "No AF_initDataCallback blocks found in HTML");
}

}  // namespace
}  // namespace kavrel::gp_http
