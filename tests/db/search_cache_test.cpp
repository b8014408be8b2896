// The search-result cache: expiry counted by SQLite, replacement, clearing, and the
// tolerant reading of entry texts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

using store::AppMetadata;
using ::testing::ElementsAre;

// The helpers share one database: age_entries rewrites the rows through raw(), and get reads them
// back through db(). Tests move an entry's age by changing its stored time, so none has to wait.
class SearchCache : public DbTest {
 protected:
  // Keyword and language are fixed to "habit" and "en", so entries under other keys stay invisible
  // here. A failed call comes back as nullopt, just like a miss; the EXPECT_TRUE is what tells the
  // two apart.
  std::optional<std::string> get(std::uint32_t ttl, const char* store = "Google Play") {
    auto r = db().get_cached_scrape("habit", "en", store, ttl);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::nullopt;
  }
  // Without a WHERE clause this moves every row. The time is counted from now and not from the old
  // cached_at, so calls don't add up: "-23 hours" and then "-24 hours" leaves an age of 24 hours,
  // not 47. The modifier becomes part of the SQL text, so pass plain literals.
  void age_entries(const char* modifier) {
    exec(raw(),
         std::string("UPDATE scrape_cache SET cached_at = datetime('now', '") + modifier + "')");
  }
};

TEST_F(SearchCache, EntryLivesForItsHours) {
  ASSERT_TRUE(db().set_cached_scrape("habit", "en", "Google Play", R"(["A"])"));
  EXPECT_EQ(get(24), R"(["A"])");
  EXPECT_EQ(get(0), std::nullopt);  // with no hours nothing is fresh
  // The store belongs to the key: a fresh entry of one store is a miss for another.
  EXPECT_EQ(get(24, "App Store"), std::nullopt);

  // One hour of slack keeps this result steady if the clock ticks between update and read. At the
  // exact limit below, a tick only makes the entry older, which gives the same answer.
  age_entries("-23 hours");
  EXPECT_EQ(get(24), R"(["A"])");
  age_entries("-24 hours");  // exactly at the limit counts as expired
  EXPECT_EQ(get(24), std::nullopt);
  age_entries("-25 hours");
  EXPECT_EQ(get(24), std::nullopt);
  // The limit comes with the read and is not stored with the entry, so a row 25 hours old is stale
  // for 24 and fresh for 48.
  EXPECT_EQ(get(48), R"(["A"])");
  // Expired entries still count and stay until replaced or cleared.
  EXPECT_EQ(db().cache_size().value(), 1u);
}

TEST_F(SearchCache, WritingAgainReplacesTheEntry) {
  ASSERT_TRUE(db().set_cached_scrape("habit", "en", "Google Play", "first"));
  age_entries("-30 hours");
  ASSERT_TRUE(db().set_cached_scrape("habit", "en", "Google Play", "second"));
  ASSERT_TRUE(db().set_cached_scrape("habit", "en", "App Store", "other store"));
  // The first write was 30 hours old. Finding the second one within 24 hours shows that replacing
  // renews the time as well as the text.
  EXPECT_EQ(get(24), "second");
  EXPECT_EQ(get(24, "App Store"), "other store");
  // Three writes leave two rows, because only the third has a different store.
  EXPECT_EQ(db().cache_size().value(), 2u);
  EXPECT_EQ(scalar(raw(),
                   "SELECT COUNT(*) FROM scrape_cache "
                   "WHERE cached_at > datetime('now', '-1 hour')"),
            "2");
}

TEST_F(SearchCache, KeysAreBoundAsValues) {
  // Pasted into SQL text, the first quote would end the literal early and the rest would run as a
  // statement.
  const std::string keyword = "it's \"x\"; DROP TABLE scrape_cache; --";
  ASSERT_TRUE(db().set_cached_scrape(keyword, "en", "Google Play", "t"));
  EXPECT_EQ(db().get_cached_scrape(keyword, "en", "Google Play", 24).value(), "t");
  // The stored keyword starts with this one, so a hit here would mean that prefixes match.
  EXPECT_EQ(db().get_cached_scrape("it's", "en", "Google Play", 24).value(), std::nullopt);
}

TEST_F(SearchCache, ClearCountsAndRemovesEverything) {
  // Clearing an empty cache succeeds with a count of zero.
  EXPECT_EQ(db().clear_cache().value(), 0u);
  for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(db().set_cached_scrape(k, "en", "x", "[]"));
  // Size and clearing go by rows, whatever their age.
  age_entries("-100 hours");
  EXPECT_EQ(db().cache_size().value(), 3u);
  EXPECT_EQ(db().clear_cache().value(), 3u);
  EXPECT_EQ(db().cache_size().value(), 0u);
}

// ---- entry texts -----------------------------------------------------------------------

TEST(CacheEntry, WrittenWithMetadataFirstAndEveryKeyOfEachApp) {
  AppMetadata only_id;
  only_id.app_id = "com.example.app";
  // Values follow the field order: avg_rating, rating_count, download_count, developer, category,
  // app_id, store_url. The written keys are sorted by name instead, so app_id comes first in the
  // text below.
  AppMetadata full{4.25, 10, "1K+", "Dev", "Tools", "id9", "https://x.example/9"};
  EXPECT_EQ(cached_search_to_json({"Example", "Nine"}, {only_id, full}),
            R"({"metadata":[{"app_id":"com.example.app","avg_rating":null,"category":null,)"
            R"("developer":null,"download_count":null,"rating_count":null,"store_url":null},)"
            R"({"app_id":"id9","avg_rating":4.25,"category":"Tools","developer":"Dev",)"
            R"("download_count":"1K+","rating_count":10,"store_url":"https://x.example/9"}],)"
            R"("titles":["Example","Nine"]})");
  EXPECT_EQ(cached_search_to_json({}, {}), R"({"metadata":[],"titles":[]})");

  // What is written reads back the same.
  EXPECT_EQ(cached_search_from_json(cached_search_to_json({"Example", "Nine"}, {only_id, full})),
            (CachedSearch{{"Example", "Nine"}, {only_id, full}}));
}

TEST(CacheEntry, InfiniteRatingIsWrittenAsNullAndReadsAbsent) {
  AppMetadata m;
  // JSON has no infinity, so the value becomes null. The record itself stays in the list with the
  // rating absent, which means this round trip loses the value.
  m.avg_rating = std::numeric_limits<double>::infinity();
  const std::string text = cached_search_to_json({"A"}, {m});
  EXPECT_EQ(text, R"({"metadata":[{"app_id":null,"avg_rating":null,"category":null,)"
                  R"("developer":null,"download_count":null,"rating_count":null,)"
                  R"("store_url":null}],"titles":["A"]})");
  EXPECT_EQ(cached_search_from_json(text), (CachedSearch{{"A"}, {AppMetadata{}}}));
}

TEST(CacheEntry, ReadingIsTolerant) {
  AppMetadata rated;
  rated.avg_rating = 3;
  rated.rating_count = 7;
  struct Case {
    const char* text;
    CachedSearch want;
  };
  // A bare array counts as titles alone, and one element that is no string drops the whole list:
  // [1,"B"] gives nothing, not "B". The two-value record [[3,7]] is too short for the array form,
  // so the metadata is empty while the title stays.
  const Case cases[] = {
      {"not json", {}},
      {R"(["A","B"])", {{"A", "B"}, {}}},
      {R"([1,"B"])", {}},
      {R"("just text")", {}},
      {R"({"titles":["A"]})", {{"A"}, {}}},
      {R"({"metadata":[{"avg_rating":3,"rating_count":7}]})", {{}, {rated}}},
      // One bad element empties the metadata but keeps the titles, and the other way round.
      {R"({"titles":["A"],"metadata":[{"rating_count":-1}]})", {{"A"}, {}}},
      {R"({"titles":"A","metadata":[{"rating_count":7,"avg_rating":3,"extra":true}]})",
       {{}, {rated}}},
      // The array form of a record: seven values in field order.
      {R"({"titles":[],"metadata":[[3,7,null,null,null,null,null]]})", {{}, {rated}}},
      {R"({"titles":["A"],"metadata":[[3,7]]})", {{"A"}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cached_search_from_json(c.text), c.want) << c.text;
  }
}

TEST(CacheEntry, MetadataDecodingErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Here the decoder reports its failure instead of returning an empty list. Numbers are not
  // coerced: 3.5 is not rounded and "3" is not converted. An array record needs exactly seven
  // values, so both three and eight are refused, with different texts.
  const Case cases[] = {
      {R"({"a":1})", "invalid type: map, expected a sequence"},
      {R"(["x"])", R"(invalid type: string "x", expected struct AppMetadata)"},
      {R"([[1,2,null]])", "invalid length 3, expected struct AppMetadata with 7 elements"},
      {R"([[1,2,null,null,null,null,null,null]])",
       "invalid length 8, expected fewer elements in array"},
      {R"([{"rating_count":-1}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"rating_count":3.5}])", "invalid type: floating point `3.5`, expected u64"},
      {R"([{"rating_count":"3"}])", R"(invalid type: string "3", expected u64)"},
      {R"([{"developer":5}])", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto value = json::parse(c.json);
    // The text must parse first, so that the error checked below comes from decoding.
    ASSERT_TRUE(value) << c.json;
    auto list = app_metadata_list_from_json(*value);
    ASSERT_FALSE(list) << c.json;
    EXPECT_EQ(list.error(), c.error) << c.json;
  }
  // A null is refused as a list element, although the optional fields of a record accept it.
  auto titles = string_list_from_json(*json::parse(R"(["a",null])"));
  ASSERT_FALSE(titles);
  EXPECT_EQ(titles.error(), "invalid type: null, expected a string");
  EXPECT_THAT(string_list_from_json(*json::parse(R"(["a","b"])")).value(), ElementsAre("a", "b"));
}

}  // namespace
}  // namespace kavrel::db::testing
