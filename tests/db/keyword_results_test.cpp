// Keyword results: storing, replacing, reading back leniently, and the JSON forms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

using ::testing::ElementsAre;

// Every optional field is set, and the lists include a quoted title and a missing URL, so that
// escaping and null entries are exercised by both the storage and the JSON tests.
KeywordResult full_result() {
  KeywordResult r;
  r.language = "de";
  r.english_keyword = "habit tracker";
  r.translated_keyword = "Gewohnheits-Tracker";
  r.opportunity_score = 72;
  r.score_label = "HIGH opportunity";
  r.top_app_titles = {"Streaks", "Habit \"Pro\""};
  r.top_app_urls = std::vector<std::optional<std::string>>{"https://s.example/1", std::nullopt};
  r.store = "Google Play";
  r.avg_rating = 4.5;
  r.rating_count = 1200;
  r.download_count = "100K+";
  r.developer = "Crunchy";
  r.category = "Productivity";
  r.volume_score = 0.1;
  r.difficulty_score = 38.0;
  return r;
}

class KeywordResults : public DbTest {
 protected:
  // The base set-up must come first, since make_scan needs the open database. Results refer to a
  // scan by foreign key, so each test starts with one of its own.
  void SetUp() override {
    DbTest::SetUp();
    scan_ = make_scan();
  }
  std::uint64_t scan_ = 0;
};

TEST_F(KeywordResults, RoundTripOfEveryField) {
  const KeywordResult r = full_result();
  ASSERT_TRUE(db().save_keyword_result(scan_, r));
  // The raw columns are checked as well as the round trip, because a matching pair of writer and
  // reader would hide a change in the stored format.
  EXPECT_THAT(rows(raw(), "SELECT top_app_titles_json, top_app_urls_json FROM keyword_results"),
              ElementsAre(ElementsAre(R"(["Streaks","Habit \"Pro\""])",
                                      R"(["https://s.example/1",null])")));
  auto back = db().get_scan_results(scan_);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_THAT(*back, ElementsAre(r));
}

TEST_F(KeywordResults, AbsentOptionalsAreStoredAsNull) {
  // The empty title list is stored as "[]", while an absent URL list is stored as NULL: the first
  // is a required field, the second an optional one.
  const KeywordResult r = bare_result("habit", "en", "App Store", 10);
  ASSERT_TRUE(db().save_keyword_result(scan_, r));
  EXPECT_THAT(rows(raw(),
                   "SELECT top_app_titles_json, avg_rating, rating_count, download_count, "
                   "developer, category, volume_score, difficulty_score, top_app_urls_json "
                   "FROM keyword_results"),
              ElementsAre(ElementsAre("[]", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
                                      "NULL")));
  auto back = db().get_scan_results(scan_);
  ASSERT_TRUE(back);
  EXPECT_THAT(*back, ElementsAre(r));
}

TEST_F(KeywordResults, SameKeyReplacesTheRowAndOtherStoreAddsOne) {
  auto first = bare_result("habit", "en", "Google Play", 40);
  auto second = bare_result("habit", "en", "Google Play", 60);
  // The English keyword is changed to show that it is not part of the key: the row is still
  // replaced, and takes the new text and the score 60.
  second.english_keyword = "habits";
  ASSERT_TRUE(db().save_keyword_result(scan_, first));
  const auto first_id = scalar(raw(), "SELECT id FROM keyword_results");
  ASSERT_TRUE(db().save_keyword_result(scan_, second));
  EXPECT_THAT(rows(raw(), "SELECT english_keyword, opportunity_score FROM keyword_results"),
              ElementsAre(ElementsAre("habits", "60")));
  // A new id means that the old row was removed and another inserted, not updated in place, so an
  // id kept from before the save no longer finds the result.
  EXPECT_NE(scalar(raw(), "SELECT id FROM keyword_results"), first_id);

  // Each of these differs from the stored row in its store, and the second also in its language,
  // so both add rows: 60, 20 and 90 make three, read back as 90, 60, 20.
  ASSERT_TRUE(db().save_keyword_result(scan_, bare_result("habit", "en", "App Store", 20)));
  ASSERT_TRUE(db().save_keyword_result(scan_, bare_result("habit", "de", "App Store", 90)));
  auto all = db().get_scan_results(scan_);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  // Highest score first.
  EXPECT_EQ((*all)[0].opportunity_score, 90);
  EXPECT_EQ((*all)[1].opportunity_score, 60);
  EXPECT_EQ((*all)[2].opportunity_score, 20);
}

// A list column that cannot be read as a whole counts as empty titles or absent URLs, and the rest
// of the row is still returned.
TEST_F(KeywordResults, DamagedListColumnsNeverFailARead) {
  ASSERT_TRUE(db().save_keyword_result(scan_, full_result()));
  struct Case {
    const char* titles;
    const char* urls;  // nullptr = NULL
    std::vector<std::string> want_titles;
    bool want_urls;
  };
  // One wrong element discards the whole list: ["a",1] gives no titles, not just "a". Text after
  // the closing bracket does the same, while surrounding spaces are accepted. For URLs a null
  // element is valid, so [null] is a present list with one missing entry.
  const Case cases[] = {
      {"not json", "not json", {}, false},
      {R"({"a":1})", R"({"a":1})", {}, false},
      {R"(["a",1])", R"(["a",1])", {}, false},
      {R"(["a"] x)", nullptr, {}, false},
      {R"( ["a","b"] )", R"([null])", {"a", "b"}, true},
  };
  for (const auto& c : cases) {
    // The update needs no WHERE, since the table holds a single row. The damaged text is bound as
    // a parameter, and a null pointer becomes an empty optional so that the column is set to NULL.
    auto st = raw().execute(
        "UPDATE keyword_results SET top_app_titles_json = ?1, "
        "top_app_urls_json = ?2",
        c.titles, c.urls ? std::optional<std::string>(c.urls) : std::nullopt);
    ASSERT_TRUE(st);
    auto back = db().get_scan_results(scan_);
    ASSERT_TRUE(back) << c.titles << ": " << back.error().message;
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].top_app_titles, c.want_titles) << c.titles;
    EXPECT_EQ((*back)[0].top_app_urls.has_value(), c.want_urls) << c.titles;
  }
}

// Row "b" stays valid throughout, so each failure shows that a single bad row makes the read
// return an error rather than a shortened list.
TEST_F(KeywordResults, OutOfRangeValuesFailTheWholeList) {
  ASSERT_TRUE(db().save_keyword_result(scan_, bare_result("a", "en", "App Store", 10)));
  ASSERT_TRUE(db().save_keyword_result(scan_, bare_result("b", "en", "App Store", 20)));
  struct Case {
    const char* update;
    const char* error;
  };
  // Two kinds of error appear here. An integer of the right type but outside the field's range is
  // reported by value and index: 256 is one past the largest 8-bit unsigned number. A value of the
  // wrong storage type is reported with the column name too; SQLite keeps such values as they are
  // when it cannot convert them without loss.
  const Case cases[] = {
      {"UPDATE keyword_results SET opportunity_score = 256 WHERE translated_keyword = 'a'",
       "Integer 256 out of range at index 3"},
      {"UPDATE keyword_results SET rating_count = -1 WHERE translated_keyword = 'a'",
       "Integer -1 out of range at index 8"},
      {"UPDATE keyword_results SET avg_rating = 'high' WHERE translated_keyword = 'a'",
       "Invalid column type Text at index: 7, name: avg_rating"},
      {"UPDATE keyword_results SET score_label = x'00' WHERE translated_keyword = 'a'",
       "Invalid column type Blob at index: 4, name: score_label"},
      {"UPDATE keyword_results SET opportunity_score = 7.5 WHERE translated_keyword = 'a'",
       "Invalid column type Real at index: 3, name: opportunity_score"},
  };
  for (const auto& c : cases) {
    // Restores row "a" before each case. Otherwise the damage from an earlier case would remain,
    // and its error could be reported in place of the expected one.
    exec(raw(),
         "UPDATE keyword_results SET opportunity_score = 10, rating_count = NULL, "
         "avg_rating = NULL, score_label = 'x' WHERE translated_keyword = 'a'");
    exec(raw(), c.update);
    auto back = db().get_scan_results(scan_);
    ASSERT_FALSE(back) << c.update;
    EXPECT_EQ(back.error().message, c.error);
  }
  // A stored integer rating reads as a real.
  exec(raw(),
       "UPDATE keyword_results SET opportunity_score = 10, avg_rating = 4, "
       "score_label = 'x', rating_count = NULL");
  // The update above has no WHERE, so both rows now score 10 and rate 4; index 1 holds 4.0
  // whichever row is listed second.
  auto back = db().get_scan_results(scan_);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ((*back)[1].avg_rating, 4.0);
}

TEST_F(KeywordResults, EmptyForScanWithoutResultsOrUnknownScan) {
  EXPECT_TRUE(db().get_scan_results(scan_)->empty());
  // An unknown scan id is not an error for the read: it gives an empty list, just like a scan that
  // has no results yet.
  EXPECT_TRUE(db().get_scan_results(12345)->empty());
}

TEST_F(KeywordResults, UnbindableValuesStoreNothing) {
  auto r = bare_result("a", "en", "App Store", 1);
  // SQLite integers are signed 64-bit, so the largest unsigned value cannot be bound and the save
  // fails before a row is written.
  r.rating_count = std::numeric_limits<std::uint64_t>::max();
  auto saved = db().save_keyword_result(scan_, r);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "out of range integral type conversion attempted");
  // 1 << 63 is 9223372036854775808, one more than the largest signed 64-bit integer, so here it is
  // the scan id that cannot be bound.
  auto bad_scan = db().save_keyword_result(std::uint64_t{1} << 63, bare_result("a", "en", "x", 1));
  ASSERT_FALSE(bad_scan);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM keyword_results"), "0");

  // 999 can be bound, so this save gets as far as the database, where the foreign key refuses it
  // because no such scan exists.
  auto orphan = db().save_keyword_result(999, bare_result("a", "en", "x", 1));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message, "FOREIGN KEY constraint failed");
}

// ---- JSON forms ------------------------------------------------------------------------

TEST(KeywordResultJson, CompactFormInFieldOrder) {
  // The order of the keys is part of the expected text. Whole-number reals keep their fraction, as
  // in 38.0, while integer fields such as 1200 have none.
  EXPECT_EQ(keyword_result_to_json(full_result()),
            R"({"language":"de","english_keyword":"habit tracker",)"
            R"("translated_keyword":"Gewohnheits-Tracker","opportunity_score":72,)"
            R"("score_label":"HIGH opportunity","top_app_titles":["Streaks","Habit \"Pro\""],)"
            R"("top_app_urls":["https://s.example/1",null],"store":"Google Play",)"
            R"("avg_rating":4.5,"rating_count":1200,"download_count":"100K+",)"
            R"("developer":"Crunchy","category":"Productivity","volume_score":0.1,)"
            R"("difficulty_score":38.0})");
}

// Fields without a value lose their key altogether, but the required title list is written even
// when empty.
TEST(KeywordResultJson, AbsentOptionalsAreLeftOut) {
  const auto r = bare_result("habit", "en", "App Store", 5);
  EXPECT_EQ(keyword_result_to_json(r),
            R"({"language":"en","english_keyword":"habit","translated_keyword":"habit",)"
            R"("opportunity_score":5,"score_label":"LOW opportunity","top_app_titles":[],)"
            R"("store":"App Store"})");
  EXPECT_EQ(keyword_results_to_json({}), "[]");
  EXPECT_EQ(keyword_results_to_json({r, r}),
            "[" + keyword_result_to_json(r) + "," + keyword_result_to_json(r) + "]");
}

// JSON has no infinity or NaN. A field that is set to one keeps its key with null, which differs
// from an unset field such as rating_count, whose key is missing.
TEST(KeywordResultJson, NonFiniteRealsAreNull) {
  auto r = bare_result("k", "en", "App Store", 1);
  r.avg_rating = std::numeric_limits<double>::infinity();
  r.volume_score = std::nan("");
  EXPECT_EQ(keyword_result_to_json(r),
            R"({"language":"en","english_keyword":"k","translated_keyword":"k",)"
            R"("opportunity_score":1,"score_label":"LOW opportunity","top_app_titles":[],)"
            R"("store":"App Store","avg_rating":null,"volume_score":null})");
}

TEST(KeywordResultJson, ValueFormHasSortedKeysAndIndentedFormFieldOrder) {
  auto r = bare_result("k", "en", "App Store", 1);
  r.rating_count = 3;
  r.top_app_titles = {"A"};
  // This form goes through a JSON value whose keys come out sorted, so english_keyword precedes
  // language. It is given a vector, hence the outer array.
  EXPECT_EQ(json::to_pretty(keyword_result_to_json_value(std::vector<KeywordResult>{r})),
            "[\n"
            "  {\n"
            "    \"english_keyword\": \"k\",\n"
            "    \"language\": \"en\",\n"
            "    \"opportunity_score\": 1,\n"
            "    \"rating_count\": 3,\n"
            "    \"score_label\": \"LOW opportunity\",\n"
            "    \"store\": \"App Store\",\n"
            "    \"top_app_titles\": [\n"
            "      \"A\"\n"
            "    ],\n"
            "    \"translated_keyword\": \"k\"\n"
            "  }\n"
            "]");
  // The same result written directly keeps the field order, so language comes first and
  // rating_count follows store.
  EXPECT_EQ(keyword_result_to_pretty_json(r),
            "{\n"
            "  \"language\": \"en\",\n"
            "  \"english_keyword\": \"k\",\n"
            "  \"translated_keyword\": \"k\",\n"
            "  \"opportunity_score\": 1,\n"
            "  \"score_label\": \"LOW opportunity\",\n"
            "  \"top_app_titles\": [\n"
            "    \"A\"\n"
            "  ],\n"
            "  \"store\": \"App Store\",\n"
            "  \"rating_count\": 3\n"
            "}");
}

}  // namespace
}  // namespace kavrel::db::testing
