// The StoreListing record: reading from a parsed value by the record rules, and its compact,
// indented and sorted-value forms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store_listings.h"
#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {
namespace {

using json::Json;

// Pins the JSON forms of StoreListing and ListingSummary without using a database. full_listing(),
// full_object() and full_array() give the same listing as a struct, an object and an array, so a
// reading case alters the JSON and compares the result with the struct or with an exact error. The
// writing tests compare with kCompact and kPretty, which hold that listing in field order, while
// the value form sorts its keys. A changed sample value therefore has to be changed in the struct,
// the object and both constants; the array follows by itself.
StoreListing full_listing() {
  StoreListing l;
  l.id = 7;
  l.project_id = 2;
  l.store = "google_play";
  l.language = "de";
  l.brand_name = "Habitly";
  l.app_name = "Gewohnheiten";
  // The real line break and the quotes make the writers escape: both expected texts show them as
  // \n and \".
  l.description = "Line one\nSay \"hi\"";
  l.subtitle = "Sub";
  l.keywords = "k1,k2";
  l.promotional_text = "Promo";
  l.whats_new = "Fixes";
  l.short_description = "Short";
  l.screenshots_json = "[]";
  // JSON kept as text, so its quotes are escaped once more when the listing is written.
  l.image_assets = "{\"img_1\":\"data\"}";
  l.feature_graphic = "fg";
  l.preview_video_url = "https://v.example/x";
  l.app_url = "https://play.example/app";
  l.screenshot_project_id = 3;
  l.target_keywords = "[\"habit\"]";
  l.listing_group_id = 7;
  l.created_at = "2025-01-02 03:04:05";
  l.updated_at = "2025-01-03 04:05:06";
  return l;
}

// The listing as the front end sends it: an object with all 22 members.
Json full_object() {
  // In a raw string \n and \" reach the parser as JSON escapes, and it turns them into the line
  // break and quotes that full_listing() has.
  return Json::parse(R"({
    "id": 7, "project_id": 2, "store": "google_play", "language": "de",
    "brand_name": "Habitly", "app_name": "Gewohnheiten", "description": "Line one\nSay \"hi\"",
    "subtitle": "Sub", "keywords": "k1,k2", "promotional_text": "Promo", "whats_new": "Fixes",
    "short_description": "Short", "screenshots_json": "[]",
    "image_assets": "{\"img_1\":\"data\"}", "feature_graphic": "fg",
    "preview_video_url": "https://v.example/x", "app_url": "https://play.example/app",
    "screenshot_project_id": 3, "target_keywords": "[\"habit\"]", "listing_group_id": 7,
    "created_at": "2025-01-02 03:04:05", "updated_at": "2025-01-03 04:05:06"})");
}

// The same values as an array in field order.
Json full_array() {
  Json arr = Json::array();
  // The ordered form is needed because Json sorts its keys. Array positions must follow the
  // fields, with id first and updated_at last; from sorted keys app_name would land in the first
  // place.
  const json::OrderedJson ordered = json::to_json(full_listing());
  for (const auto& [key, value] : ordered.items()) arr.push_back(Json(value));
  return arr;
}

struct Case {
  std::string name;
  Json value;
  std::string error;  // empty: reads as full_listing() with `patch` applied
  // Changes the expected listing where the input differs from full_listing() but is still valid. A
  // null pointer means no change, and being a plain function pointer it takes only lambdas without
  // captures.
  void (*patch)(StoreListing&) = nullptr;
};

// Changes are applied before removals, so a key named in both is missing from the result.
Json with(std::initializer_list<std::pair<std::string, Json>> changes,
          std::initializer_list<std::string> removed = {}) {
  Json obj = full_object();
  for (const auto& [k, v] : changes) obj[k] = v;
  for (const auto& k : removed) obj.erase(k);
  return obj;
}

// Cuts from the end or pads with "extra": 21 loses updated_at, 22 is the full array and 23 has one
// element too many.
Json array_of(std::size_t n) {
  Json arr = full_array();
  while (arr.size() > n) arr.erase(arr.size() - 1);
  while (arr.size() < n) arr.push_back("extra");
  return arr;
}

TEST(StoreListingJson, ReadsByTheRecordRules) {
  // The order of checks decides which error is reported. Types are checked as members are reached,
  // and missing fields only after that, so a boolean subtitle wins over a missing created_at.
  // Members arrive in sorted key order, so app_name fails before whats_new, but missing fields are
  // named in field order, so id comes before store. Null is refused for text while "" is accepted.
  // The largest id is 2^64 - 1, so ids must not pass through a signed type here.
  const std::vector<Case> cases = {
      {"full object", full_object(), ""},
      {"extra member is ignored", with({{"foo", "bar"}}), ""},
      {"missing created_at", with({}, {"created_at"}), "missing field `created_at`"},
      {"missing id and store names id first", with({}, {"store", "id"}), "missing field `id`"},
      {"missing updated_at", with({}, {"updated_at"}), "missing field `updated_at`"},
      {"negative id", with({{"id", -1}}), "invalid value: integer `-1`, expected u64"},
      {"fractional id", with({{"id", 1.5}}), "invalid type: floating point `1.5`, expected u64"},
      {"id as string", with({{"id", "1"}}), "invalid type: string \"1\", expected u64"},
      {"id null", with({{"id", nullptr}}), "invalid type: null, expected u64"},
      {"largest id", with({{"id", 18446744073709551615ULL}}), "",
       [](StoreListing& l) { l.id = 18446744073709551615ULL; }},
      {"app_name null", with({{"app_name", nullptr}}), "invalid type: null, expected a string"},
      {"app_name number", with({{"app_name", 5}}), "invalid type: integer `5`, expected a string"},
      {"empty app_name", with({{"app_name", ""}}), "", [](StoreListing& l) { l.app_name = ""; }},
      {"wrong type wins over a missing field", with({{"subtitle", true}}, {"created_at"}),
       "invalid type: boolean `true`, expected a string"},
      {"members are read in key order", with({{"whats_new", 1}, {"app_name", 2}}),
       "invalid type: integer `2`, expected a string"},
      {"screenshots as a nested array", with({{"screenshots_json", Json::array()}}),
       "invalid type: sequence, expected a string"},
      {"array of 22", full_array(), ""},
      {"array of 21", array_of(21),
       "invalid length 21, expected struct StoreListing with 22 elements"},
      {"array of 23", array_of(23), "invalid length 23, expected fewer elements in array"},
      {"empty array", Json::array(),
       "invalid length 0, expected struct StoreListing with 22 elements"},
      {"string instead of object", Json("listing"),
       "invalid type: string \"listing\", expected struct StoreListing"},
      {"null", Json(nullptr), "invalid type: null, expected struct StoreListing"},
      {"number", Json(3), "invalid type: integer `3`, expected struct StoreListing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = store_listing_from_json(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      StoreListing want = full_listing();
      // The patch goes to the expected listing; the input already carries the change.
      if (c.patch) c.patch(want);
      EXPECT_EQ(*got, want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Only the text decoder can see a repeated key and its position. Column 14 is the closing quote of
// the second "id".
TEST(StoreListingJson, RepeatedKeyInTextIsRefusedWithItsPosition) {
  auto got = json::decode_text<StoreListing>(R"({"id": 1, "id": 2})");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "duplicate field `id` at line 1 column 14");
}

// The raw pieces are joined without anything between them, so a space or line break inside a piece
// would become part of the expected text.
constexpr std::string_view kCompact =
    R"({"id":7,"project_id":2,"store":"google_play","language":"de","brand_name":"Habitly",)"
    R"("app_name":"Gewohnheiten","description":"Line one\nSay \"hi\"","subtitle":"Sub",)"
    R"("keywords":"k1,k2","promotional_text":"Promo","whats_new":"Fixes",)"
    R"("short_description":"Short","screenshots_json":"[]",)"
    R"("image_assets":"{\"img_1\":\"data\"}","feature_graphic":"fg",)"
    R"("preview_video_url":"https://v.example/x","app_url":"https://play.example/app",)"
    R"("screenshot_project_id":3,"target_keywords":"[\"habit\"]","listing_group_id":7,)"
    R"("created_at":"2025-01-02 03:04:05","updated_at":"2025-01-03 04:05:06"})";

// The line breaks and two-space indents in this literal are part of the expected text, which ends
// at the brace without a final line break. Reindenting it breaks the comparison.
constexpr std::string_view kPretty = R"({
  "id": 7,
  "project_id": 2,
  "store": "google_play",
  "language": "de",
  "brand_name": "Habitly",
  "app_name": "Gewohnheiten",
  "description": "Line one\nSay \"hi\"",
  "subtitle": "Sub",
  "keywords": "k1,k2",
  "promotional_text": "Promo",
  "whats_new": "Fixes",
  "short_description": "Short",
  "screenshots_json": "[]",
  "image_assets": "{\"img_1\":\"data\"}",
  "feature_graphic": "fg",
  "preview_video_url": "https://v.example/x",
  "app_url": "https://play.example/app",
  "screenshot_project_id": 3,
  "target_keywords": "[\"habit\"]",
  "listing_group_id": 7,
  "created_at": "2025-01-02 03:04:05",
  "updated_at": "2025-01-03 04:05:06"
})";

TEST(StoreListingJson, CompactAndIndentedFormsKeepFieldOrder) {
  EXPECT_EQ(store_listing_to_json(full_listing()), kCompact);
  EXPECT_EQ(store_listing_to_pretty_json(full_listing()), kPretty);
  // What is written reads back as the same listing.
  auto back = store_listing_from_json(Json::parse(std::string(kCompact)));
  ASSERT_TRUE(back.has_value()) << back.error();
  // The parsed object has its keys sorted, yet it reads back equal, because members of an object
  // are matched by name and not by position.
  EXPECT_EQ(*back, full_listing());
}

TEST(StoreListingJson, ControlCharactersAndNonAsciiText) {
  StoreListing l = full_listing();
  l.description = "tab\there\x01 \\ caf\xC3\xA9";
  const std::string text = store_listing_to_json(l);
  // The expected text is in two pieces because hex escapes are not read inside a raw string.
  EXPECT_THAT(text, ::testing::HasSubstr(R"("description":"tab\there\u0001 \\ caf)"
                                         "\xC3\xA9\""));
}

TEST(StoreListingJson, ListsIndentMembersOneStepDeeper) {
  StoreListing a = full_listing();
  // The enclosing list moves each object in by two spaces and its members by four; the last member
  // has no comma after it.
  const std::string pretty = store_listings_to_pretty_json({a, a});
  EXPECT_THAT(pretty, ::testing::StartsWith("[\n  {\n    \"id\": 7,\n    \"project_id\": 2,"));
  EXPECT_THAT(pretty, ::testing::EndsWith("\"updated_at\": \"2025-01-03 04:05:06\"\n  }\n]"));
  EXPECT_EQ(store_listings_to_json({a, a}),
            "[" + std::string(kCompact) + "," + std::string(kCompact) + "]");
  EXPECT_EQ(store_listings_to_json({}), "[]");
}

// Here the keys do not follow the fields. Byte order also puts screenshot_project_id before
// screenshots_json, because the underscore (0x5F) is smaller than the letter s (0x73).
TEST(StoreListingJson, ValueFormPrintsKeysInByteOrder) {
  Json value = store_listing_to_json_value(full_listing());
  std::vector<std::string> keys;
  for (const auto& [key, v] : value.items()) keys.push_back(key);
  EXPECT_THAT(keys, ::testing::ElementsAre(
                        "app_name", "app_url", "brand_name", "created_at", "description",
                        "feature_graphic", "id", "image_assets", "keywords", "language",
                        "listing_group_id", "preview_video_url", "project_id", "promotional_text",
                        "screenshot_project_id", "screenshots_json", "short_description", "store",
                        "subtitle", "target_keywords", "updated_at", "whats_new"));
  EXPECT_EQ(value["id"], Json(7));
  EXPECT_EQ(value["screenshots_json"], Json("[]"));  // text, not an array
  EXPECT_THAT(json::to_compact(value), ::testing::StartsWith(R"({"app_name":"Gewohnheiten",)"));
}

TEST(StoreListingJson, StripImageAssetsRemovesOnlyThatMember) {
  Json value = store_listing_to_json_value(full_listing());
  // strip_image_assets changes its argument in place, so a copy is needed for comparing what is
  // left.
  Json before = value;
  auto removed = strip_image_assets(value);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, Json("{\"img_1\":\"data\"}"));
  // 22 members less the one removed.
  EXPECT_EQ(value.size(), 21u);
  before.erase("image_assets");
  EXPECT_EQ(value, before);
  // A second call finds nothing and changes nothing.
  EXPECT_FALSE(strip_image_assets(value).has_value());
  EXPECT_EQ(value, before);
  // A value that is not an object has no such member, and the call returns empty for it just as
  // for an object without one.
  Json not_object = Json::array();
  EXPECT_FALSE(strip_image_assets(not_object).has_value());
}

TEST(ListingSummaryJson, CompactInFieldOrder) {
  // The values are given by position and must stay in field order. The 0 is screenshot_project_id,
  // which is written out and not left out when no project is set.
  ListingSummary s{4,
                   1,
                   "app_store",
                   "en",
                   "Name",
                   "Desc",
                   "https://a.example",
                   0,
                   "2025-01-01 00:00:00",
                   "2025-01-02 00:00:00"};
  EXPECT_EQ(listing_summary_to_json(s),
            R"({"id":4,"project_id":1,"store":"app_store","language":"en","app_name":"Name",)"
            R"("description":"Desc","app_url":"https://a.example","screenshot_project_id":0,)"
            R"("created_at":"2025-01-01 00:00:00","updated_at":"2025-01-02 00:00:00"})");
  EXPECT_EQ(listing_summaries_to_json({s, s}),
            "[" + listing_summary_to_json(s) + "," + listing_summary_to_json(s) + "]");
}

}  // namespace
}  // namespace kavrel::db
