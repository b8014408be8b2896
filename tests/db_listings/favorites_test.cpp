// Favourites: reading the record, its JSON form, saving with replacement, listing, deleting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/record.h"
#include "support.h"

namespace kavrel::db::listings_testing {
namespace {

using json::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// JSON twin of fav_entry(): the two must hold the same nine values, because the reading test
// parses this object and compares the result with that struct. Change one and the other has to
// follow.
Json fav_object() {
  return Json{{"id", 0},
              {"keyword", "habit tracker"},
              {"language", "en"},
              {"score", 80},
              {"score_label", "HIGH"},
              {"store", "Google Play"},
              {"source_scan_id", 4},
              {"notes", "try this"},
              {"created_at", ""}};
}

// Filled by position, so the values must stay in the member order of FavoriteEntry. The array form
// in the reading test relies on the same order.
FavoriteEntry fav_entry() {
  return FavoriteEntry{0, "habit tracker", "en", 80u, "HIGH", "Google Play", 4u, "try this", ""};
}

// Each case starts from a valid record and bends one thing, so a failure points at one rule. Cases
// with an error text must match it exactly; the others must yield fav_entry(), adjusted by the
// case's patch if it has one.
TEST(FavoriteEntryJson, ReadsByTheRecordRules) {
  auto changed = [](std::initializer_list<std::pair<std::string, Json>> changes,
                    std::initializer_list<std::string> removed = {}) {
    Json obj = fav_object();
    // Indexing overwrites an existing key or adds a new one, which is how the extra "colour" key
    // gets in. Removals run afterwards, so a key named in both lists ends up absent.
    for (const auto& [k, v] : changes) obj[k] = v;
    for (const auto& k : removed) obj.erase(k);
    return obj;
  };
  Json as_array =
      Json::array({0, "habit tracker", "en", 80, "HIGH", "Google Play", 4, "try this", ""});
  Json short_array = as_array;
  // Index 8 is the last of the nine elements, so eight remain. The long array gets a tenth element
  // instead, to test both sides of the exact length.
  short_array.erase(8);
  Json long_array = as_array;
  long_array.push_back(nullptr);

  struct Case {
    std::string name;
    Json value;
    // An empty text means the value must be read successfully.
    std::string error;
    // Edits the expected entry for cases that succeed with different contents. It is a plain
    // function pointer, so the lambdas given here cannot capture anything.
    void (*patch)(FavoriteEntry&) = nullptr;
  };
  const std::vector<Case> cases = {
      {"object", fav_object(), ""},
      {"extra key dropped", changed({{"colour", "red"}}), ""},
      {"missing notes", changed({}, {"notes"}), "missing field `notes`"},
      {"missing id", changed({}, {"id"}), "missing field `id`"},
      {"missing created_at", changed({}, {"created_at"}), "missing field `created_at`"},
      {"missing optionals", changed({}, {"score", "score_label", "store", "source_scan_id"}), "",
       [](FavoriteEntry& f) {
         // These four fields may be left out and then read as empty optionals, whereas a missing
         // id, notes or created_at is an error.
         f.score.reset();
         f.score_label.reset();
         f.store.reset();
         f.source_scan_id.reset();
       }},
      {"null optionals",
       changed({{"score", nullptr}, {"store", nullptr}, {"source_scan_id", nullptr}}), "",
       [](FavoriteEntry& f) {
         // An explicit null reads the same as a missing key. score_label is not nulled in this
         // case, so it keeps "HIGH".
         f.score.reset();
         f.store.reset();
         f.source_scan_id.reset();
       }},
      {"score as string", changed({{"score", "80"}}), "invalid type: string \"80\", expected u32"},
      {"negative score", changed({{"score", -1}}), "invalid value: integer `-1`, expected u32"},
      {"score beyond 32 bits", changed({{"score", 4294967296ULL}}),
       "invalid value: integer `4294967296`, expected u32"},
      {"fractional score", changed({{"score", 80.5}}),
       "invalid type: floating point `80.5`, expected u32"},
      {"keyword null", changed({{"keyword", nullptr}}), "invalid type: null, expected a string"},
      {"array form", as_array, ""},
      {"array of 8", short_array,
       "invalid length 8, expected struct FavoriteEntry with 9 elements"},
      {"array of 10", long_array, "invalid length 10, expected fewer elements in array"},
      {"string instead of object", Json("habit"),
       "invalid type: string \"habit\", expected struct FavoriteEntry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = favorite_entry_from_json(c.value);
    if (c.error.empty()) {
      // A failed ASSERT leaves the whole test, so later cases and the text checks below the loop
      // do not run.
      ASSERT_TRUE(got.has_value()) << got.error();
      FavoriteEntry want = fav_entry();
      if (c.patch) c.patch(want);
      EXPECT_EQ(*got, want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }

  // Decoding from text adds a position to the message. Column 26 is the closing quote of the
  // second "keyword" key, so the repeat is reported before its value is read.
  auto dup = json::decode_text<FavoriteEntry>(R"({"keyword": "a", "keyword": "b"})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "duplicate field `keyword` at line 1 column 26");
  // Here column 25 is the closing brace: a missing field is only known once the object ends. Of
  // the several absent fields, language is the one named.
  auto missing = json::decode_text<FavoriteEntry>(R"({"id": 1, "keyword": "a"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "missing field `language` at line 1 column 25");
}

TEST(FavoriteEntryJson, WritesEveryFieldAbsentOnesAsNull) {
  // The output is compared as exact text, so key order and spacing count. Empty notes must come
  // out as "" while the four empty optionals come out as null.
  FavoriteEntry f{3,
                  "fit",
                  "de",
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  "",
                  "2025-01-01 00:00:00"};
  EXPECT_EQ(favorite_entry_to_json(f),
            R"({"id":3,"keyword":"fit","language":"de","score":null,"score_label":null,)"
            R"("store":null,"source_scan_id":null,"notes":"","created_at":"2025-01-01 00:00:00"})");
  EXPECT_EQ(favorite_entry_to_json(fav_entry()),
            R"({"id":0,"keyword":"habit tracker","language":"en","score":80,"score_label":"HIGH",)"
            R"("store":"Google Play","source_scan_id":4,"notes":"try this","created_at":""})");
  EXPECT_EQ(favorite_entries_to_json({}), "[]");
}

class Favorites : public DbTest {
 protected:
  // Returns the new row's id. It uses EXPECT because ASSERT cannot be used in a function that
  // returns a value; on failure the test carries on with id 0.
  std::int64_t add(const FavoriteEntry& f) {
    auto id = db().add_favorite(f);
    EXPECT_TRUE(id.has_value()) << id.error().message;
    return id ? *id : 0;
  }
};

TEST_F(Favorites, SameTripleReplacesTheRow) {
  EXPECT_THAT(db().get_favorites().value(), IsEmpty());
  FavoriteEntry first = fav_entry();
  const std::int64_t a = add(first);
  // Back-dates the only row so far. With "older" then set to 2010, the order no longer depends on
  // how quickly the inserts ran.
  exec(raw(), "UPDATE favorites SET created_at = '2000-01-01 00:00:00'");
  FavoriteEntry other = fav_entry();
  other.keyword = "older";
  add(other);
  exec(raw(), "UPDATE favorites SET created_at = '2010-01-01 00:00:00' WHERE keyword = 'older'");

  // Keyword, language and store equal those of the first entry; only the other fields change, so
  // this add must replace that row rather than make a third.
  FavoriteEntry second = fav_entry();
  second.score = 91;
  second.score_label = "VERY HIGH";
  second.source_scan_id = 9;
  second.notes = "again";
  const std::int64_t b = add(second);
  // Replacement gives the row a new id, so an id kept from before the second add no longer finds
  // anything.
  EXPECT_NE(a, b);

  auto list = db().get_favorites();
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  // Had the replacement kept the 2000 date, "older" from 2010 would be listed first.
  const FavoriteEntry& top = (*list)[0];  // fresh created_at: newest first
  EXPECT_EQ(top.id, static_cast<std::uint64_t>(b));
  EXPECT_EQ(top.score, 91u);
  EXPECT_EQ(top.score_label, "VERY HIGH");
  EXPECT_EQ(top.source_scan_id, 9u);
  EXPECT_EQ(top.notes, "again");
  EXPECT_NE(top.created_at, "2000-01-01 00:00:00");
  EXPECT_EQ((*list)[1].keyword, "older");
  EXPECT_FALSE(db().delete_favorite(static_cast<std::uint64_t>(a)).value());  // gone already
}

TEST_F(Favorites, AbsentStoresNeverCollideAndStoresKeepApart) {
  FavoriteEntry no_store = fav_entry();
  no_store.store.reset();
  no_store.score.reset();
  add(no_store);
  // The same entry is added twice on purpose: without a store, the second add must not replace the
  // first.
  add(no_store);
  FavoriteEntry play = fav_entry();
  FavoriteEntry apple = fav_entry();
  apple.store = "App Store";
  add(play);
  add(apple);
  // Two rows without a store, plus one for each named store, make 4. The two without a store are
  // also the two with a NULL score.
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM favorites"), "4");
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM favorites WHERE score IS NULL"), "2");
}

TEST_F(Favorites, DeleteAndAGoneScan) {
  FavoriteEntry f = fav_entry();
  f.source_scan_id = 12345;  // no such scan: there is no foreign key
  const std::int64_t id = add(f);
  auto list = db().get_favorites();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->at(0).source_scan_id, 12345u);

  // An unknown id is not an error: the call succeeds with false, and the count below confirms that
  // the existing row was left alone.
  EXPECT_FALSE(db().delete_favorite(999).value());
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM favorites"), "1");
  EXPECT_TRUE(db().delete_favorite(static_cast<std::uint64_t>(id)).value());
  EXPECT_THAT(db().get_favorites().value(), IsEmpty());
}

TEST_F(Favorites, UnreadableStoredScoreFailsTheList) {
  add(fav_entry());
  // The text is pasted into the SQL unquoted, so these are stored as numbers: a fraction, a
  // negative and 2^32, one past the largest 32-bit value. One such row makes the whole list fail
  // instead of being skipped.
  for (const char* bad : {"80.5", "-1", "4294967296"}) {
    SCOPED_TRACE(bad);
    exec(raw(), std::string("UPDATE favorites SET score = ") + bad);
    auto list = db().get_favorites();
    ASSERT_FALSE(list.has_value());
  }
  // Score goes back to a readable 80 so that the NULL notes is the only cause left. Index 7 counts
  // from zero: id is 0, score is 3, notes is 7.
  exec(raw(), "UPDATE favorites SET score = 80, notes = NULL");
  auto list = db().get_favorites();
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "Invalid column type Null at index: 7, name: notes");
}

}  // namespace
}  // namespace kavrel::db::listings_testing
