// Competitor reviews and review insights: storing, the low-star reading, lenient lists and
// the JSON form of insights.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "support.h"

namespace kavrel::db::analytics_testing {
namespace {

// Writes reviews and review insights for a scan, reads them back and checks the stored rows, the
// order and the errors. Reviews are appended without a check for duplicates, and the low-star
// reading filters them by scan and rating. Insights keep their two lists as JSON text in a column
// each: a damaged list reads as empty, while a NULL in a required text fails the whole call.
// Values that the saving calls would not write are planted through raw(), and the last test covers
// the JSON form without a database.
class Reviews : public DbFixture {};

TEST_F(Reviews, LowStarReviewsOfTheScanLowestFirst) {
  const auto scan = make_scan();
  const auto other = make_scan();
  EXPECT_THAT(db().get_all_low_star_reviews(scan).value(), IsEmpty());

  ASSERT_TRUE(db().save_competitor_review(scan, "com.a", kGp, 5, "Great", "Ann"));
  ASSERT_TRUE(db().save_competitor_review(scan, "com.a", kGp, 4, "Good", std::nullopt));
  // Ratings of 4 and 5 are not low, so the list is still empty although rows exist.
  EXPECT_THAT(db().get_all_low_star_reviews(scan).value(), IsEmpty());

  // The low ratings are saved in the order 3, 1, 2, so the expected order of 1, 2, 3 has to come
  // from sorting.
  ASSERT_TRUE(db().save_competitor_review(scan, "com.a", kGp, 3, "Meh", "Bob"));
  ASSERT_TRUE(db().save_competitor_review(scan, "id1", kAs, 1, "Crashes", std::nullopt));
  ASSERT_TRUE(db().save_competitor_review(scan, "com.a", kGp, 2, "Ads", "Cy"));
  // App Store feeds may carry ratings above five; they are stored as given.
  ASSERT_TRUE(db().save_competitor_review(scan, "id1", kAs, 7, "Odd", std::nullopt));
  // With its rating of 1 this row would show up in the list if the reading did not filter by scan.
  ASSERT_TRUE(db().save_competitor_review(other, "com.b", kGp, 1, "Other scan", std::nullopt));

  auto reviews = db().get_all_low_star_reviews(scan);
  ASSERT_TRUE(reviews) << reviews.error().message;
  // The limit is 3 inclusive: 4, 5 and 7 stay out. An absent author reads back as absent and not
  // as empty text.
  EXPECT_THAT(*reviews, ElementsAre(CompetitorReview{"id1", kAs, 1, "Crashes", std::nullopt},
                                    CompetitorReview{"com.a", kGp, 2, "Ads", "Cy"},
                                    CompetitorReview{"com.a", kGp, 3, "Meh", "Bob"}));
  EXPECT_EQ(scalar(raw(), "SELECT rating FROM competitor_reviews WHERE review_text = 'Odd'"), "7");
}

TEST_F(Reviews, EveryCallAddsARowAndRowsGoWithTheirScan) {
  const auto scan = make_scan();
  // The same review saved twice gives two rows, unlike competitor keywords, where a repeated save
  // adds nothing.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(db().save_competitor_review(scan, "com.a", kGp, 1, "Same text", "Ann"));
  }
  EXPECT_EQ(db().get_all_low_star_reviews(scan).value().size(), 2u);
  // A time written as "YYYY-MM-DD HH:MM:SS" has 19 characters, so the length shows that it was set
  // without depending on the clock.
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM competitor_reviews WHERE length(created_at) = 19"),
            "2");
  // The insight is stored so that deleting the scan has a row to take along in both tables.
  ASSERT_TRUE(db().save_review_insight(scan, ReviewInsight{"L", "D", "low", {}, {}}));
  ASSERT_TRUE(db().delete_scan(scan));
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM competitor_reviews"), "0");
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM review_insights"), "0");
}

TEST_F(Reviews, StoredRatingOutsideItsRangeFailsTheCall) {
  const auto scan = make_scan();
  ASSERT_TRUE(db().save_competitor_review(scan, "com.a", kGp, 1, "Bad", std::nullopt));
  exec(raw(), "UPDATE competitor_reviews SET rating = -2");
  auto reviews = db().get_all_low_star_reviews(scan);
  ASSERT_FALSE(reviews);
  // A negative rating is reported instead of being skipped or turned into a large number. The
  // index counts from 0, so 2 is the third column of the reading query.
  EXPECT_EQ(reviews.error().message, "Integer -2 out of range at index 2");
}

class Insights : public DbFixture {};

TEST_F(Insights, ListsAreStoredAsCompactJsonAndReadBackUnchanged) {
  const auto scan = make_scan();
  // The keywords hold a quote, a backslash and two-byte letters, which are the places where
  // escaping or encoding could change the text on its way through JSON.
  const ReviewInsight crashes{
      "Crashes on start",
      "Users say the app \"crashes\" at launch.",
      "high",
      {"stable habit app", "no \"crash\" tracker", "back\\slash", "\xc3\xa9t\xc3\xa9"},
      {"Habit Pro", "Streaks"}};
  const ReviewInsight empty{"Empty", "No lists.", "low", {}, {}};
  // One insight is saved as separate values and the next as a whole record, which covers both
  // forms of the call.
  ASSERT_TRUE(db().save_review_insight(scan, crashes.label, crashes.description, crashes.severity,
                                       crashes.keywords, crashes.source_apps));
  ASSERT_TRUE(db().save_review_insight(scan, empty));
  // This row belongs to another scan and must not appear in the reading below; the LIMIT keeps it
  // out of the raw query.
  ASSERT_TRUE(db().save_review_insight(make_scan(), empty));

  // Quotes and the backslash are escaped, the accented letters are stored as they are, and empty
  // lists become "[]" and not NULL.
  EXPECT_THAT(rows(raw(),
                   "SELECT keywords_json, source_apps_json FROM review_insights "
                   "ORDER BY id LIMIT 2"),
              ElementsAre(ElementsAre(R"(["stable habit app","no \"crash\" tracker",)"
                                      R"("back\\slash","été"])",
                                      R"(["Habit Pro","Streaks"])"),
                          ElementsAre("[]", "[]")));
  auto insights = db().get_review_insights(scan);
  ASSERT_TRUE(insights) << insights.error().message;
  EXPECT_THAT(*insights, ElementsAre(crashes, empty));
  EXPECT_THAT(db().get_review_insights(scan + 100).value(), IsEmpty());
}

TEST_F(Insights, DamagedListsReadAsEmptyAndTheRowStays) {
  const auto scan = make_scan();
  // These are SQL expressions that are joined into the UPDATE text, so the strings bring their own
  // single quotes and NULL has none.
  const std::string damaged[] = {
      "NULL",
      "'not json'",
      "'[\"a\", 2]'",        // an element that is not a string
      "'[\"a\"] trailing'",  // text after the array
      "'{\"a\": 1}'",        // not an array
      "'[\"unclosed\"'",
  };
  for (const auto& value : damaged) {
    SCOPED_TRACE(value);
    // Starting from an empty table keeps the damage of the previous round out of this one.
    exec(raw(), "DELETE FROM review_insights");
    ASSERT_TRUE(db().save_review_insight(scan, ReviewInsight{"L", "D", "medium", {"k"}, {"s"}}));
    exec(raw(), "UPDATE review_insights SET source_apps_json = " + value);
    auto insights = db().get_review_insights(scan);
    ASSERT_TRUE(insights) << insights.error().message;
    // One wrong element costs the whole list: ["a", 2] reads as empty and not as "a". The keywords
    // in the other column are untouched.
    EXPECT_THAT(*insights, ElementsAre(ReviewInsight{"L", "D", "medium", {"k"}, {}}));
    if (value == "NULL") continue;  // keywords_json is required
    // The source list is repaired in the same statement that damages the keywords, which shows
    // that the two columns are decoded independently.
    exec(raw(),
         "UPDATE review_insights SET source_apps_json = '[\"s\"]', keywords_json = " + value);
    insights = db().get_review_insights(scan);
    ASSERT_TRUE(insights) << insights.error().message;
    EXPECT_THAT(*insights, ElementsAre(ReviewInsight{"L", "D", "medium", {}, {"s"}}));
  }

  // White space around a good array is fine.
  exec(raw(), "UPDATE review_insights SET keywords_json = ' \n[\"k\"]\t '");
  // The source list still holds "s" from the last round of the loop, as the UPDATE above changes
  // the keywords alone.
  EXPECT_THAT(db().get_review_insights(scan).value(),
              ElementsAre(ReviewInsight{"L", "D", "medium", {"k"}, {"s"}}));
}

TEST_F(Insights, RequiredTextThatIsNullFailsTheCall) {
  const auto scan = make_scan();
  // A valid row is saved first; the copy takes it over by column position, and just its severity
  // is then set to NULL.
  ASSERT_TRUE(db().save_review_insight(scan, ReviewInsight{"L", "D", "low", {}, {}}));
  // The table requires the value; plant a row through a copy without the constraint.
  exec(raw(),
       "PRAGMA foreign_keys = OFF; ALTER TABLE review_insights RENAME TO ri_old; "
       "CREATE TABLE review_insights (id INTEGER PRIMARY KEY, scan_id INTEGER, label TEXT, "
       "description TEXT, severity TEXT, keywords_json TEXT, source_apps_json TEXT); "
       "INSERT INTO review_insights SELECT * FROM ri_old; "
       "UPDATE review_insights SET severity = NULL;");
  auto insights = db().get_review_insights(scan);
  ASSERT_FALSE(insights);
  // Counted from 0, index 2 is the severity after label and description. The error ends the call,
  // where a damaged list would have left the row in the result.
  EXPECT_EQ(insights.error().message, "Invalid column type Null at index: 2, name: severity");
}

TEST(InsightJson, CompactObjectsInFieldOrder) {
  const std::vector<ReviewInsight> insights{
      {"Ads", "Too many \"ads\".", "high", {"ad free"}, {"A", "B"}},
      {"Sync", "Loses data.", "low", {}, {}},
  };
  EXPECT_EQ(review_insight_to_json(insights[1]),
            R"({"label":"Sync","description":"Loses data.","severity":"low","keywords":[],)"
            R"("source_apps":[]})");
  EXPECT_EQ(review_insights_to_json(insights),
            R"([{"label":"Ads","description":"Too many \"ads\".","severity":"high",)"
            R"("keywords":["ad free"],"source_apps":["A","B"]},)"
            R"({"label":"Sync","description":"Loses data.","severity":"low","keywords":[],)"
            R"("source_apps":[]}])");
  // No insights give an empty array, not null or empty text.
  EXPECT_EQ(review_insights_to_json({}), "[]");

  // Read back through the record decoder: a missing source_apps is an empty list.
  auto decoded = json::decode_text<ReviewInsight>(
      R"({"label":"Sync","description":"Loses data.","severity":"low","keywords":[]})");
  ASSERT_TRUE(decoded) << decoded.error();
  // The text above has no source_apps, yet it equals the record whose list is empty, so absent and
  // empty are the same after decoding.
  EXPECT_EQ(*decoded, insights[1]);
  auto missing =
      json::decode_text<ReviewInsight>(R"({"label":"x","description":"y","keywords":[]})");
  ASSERT_FALSE(missing);
  // Column 45 is the closing brace, the point where the object ends without the field. The text
  // lacks source_apps too, but that field is optional and is not reported.
  EXPECT_EQ(missing.error(), "missing field `severity` at line 1 column 45");
}

}  // namespace
}  // namespace kavrel::db::analytics_testing
