// Listing storage: creating (with listing groups), saving, reading, the overview, get or
// create, siblings, the group's app address and deleting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"

namespace kavrel::db::listings_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the listing calls against the database of DbTest and checks both what they return and which
// rows they leave. A listing created with group 0 takes its own id as group number, and others
// join it by carrying that number. Raw SQL brings rows into chosen states first, such as old
// timestamps, group 0 or values that cannot be read. Stored times count whole seconds, so tests
// set old ones beforehand to make a renewed updated_at visible.
class StoreListings : public DbTest {
 protected:
  StoreListing create(StoreListing l) {
    auto got = db().create_listing(l);
    EXPECT_TRUE(got.has_value()) << got.error().message;
    return got ? *got : StoreListing{};
  }

  // Returns nothing because ASSERT_TRUE leaves the function with a plain return. A failure ends
  // only this helper; the test that called it carries on.
  void set_updated_at(std::uint64_t id, const std::string& at) {
    auto done = raw().execute("UPDATE store_listings SET updated_at = ?1 WHERE id = ?2", at, id);
    ASSERT_TRUE(done.has_value()) << done.error().message;
  }

  // Keeps the order of the list, so comparing with ElementsAre checks the sorting as well as the
  // members.
  static std::vector<std::uint64_t> ids(const std::vector<StoreListing>& listings) {
    std::vector<std::uint64_t> out;
    for (const auto& l : listings) out.push_back(l.id);
    return out;
  }
};

TEST_F(StoreListings, CreateStartsAGroupAndReadsTheRowBack) {
  StoreListing given = sample_listing();
  given.id = 999;  // ignored, like the timestamps
  given.created_at = "1999-01-01 00:00:00";
  given.updated_at = "1999-01-01 00:00:00";
  StoreListing created = create(given);
  ASSERT_NE(created.id, 0u);
  EXPECT_NE(created.id, 999u);
  EXPECT_EQ(created.listing_group_id, created.id);
  EXPECT_EQ(created.created_at.size(), 19u);
  EXPECT_NE(created.created_at, "1999-01-01 00:00:00");
  EXPECT_EQ(created.updated_at, created.created_at);

  // Starts from the given listing and takes over only what storage assigns, so any other field
  // that create alters fails the comparison.
  StoreListing want = given;
  want.id = created.id;
  want.listing_group_id = created.id;
  want.created_at = created.created_at;
  want.updated_at = created.updated_at;
  EXPECT_EQ(created, want);

  auto read = db().get_listing_by_id(created.id);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, created);
}

TEST_F(StoreListings, CreateInGroupOfJoinsTheSourcesGroupAndGivesOneToASourceWithout) {
  StoreListing en = create(sample_listing("app_store", "en"));
  StoreListing de_given = sample_listing("app_store", "de");
  de_given.listing_group_id = 77;  // ignored: the source's group counts
  auto de = db().create_listing_in_group_of(en.id, de_given);
  ASSERT_TRUE(de.has_value()) << de.error().message;
  // en started its own group, so the group number is its id.
  EXPECT_EQ(de->listing_group_id, en.id);
  EXPECT_EQ(de->language, "de");

  // A source in group 0 heads a new group; only its group number changes.
  StoreListing old = create(sample_listing("google_play", "en"));
  // Raw SQL is needed for this state, because create replaces group 0 with the new listing's id.
  ASSERT_TRUE(
      raw().execute("UPDATE store_listings SET listing_group_id = 0 WHERE id = ?1", old.id));
  // Read after the group was set to 0, so the later comparison shows exactly what joining did to
  // the source row.
  auto before = db().get_listing_by_id(old.id);
  ASSERT_TRUE(before.has_value());
  auto ja = db().create_listing_in_group_of(old.id, sample_listing("google_play", "ja"));
  ASSERT_TRUE(ja.has_value()) << ja.error().message;
  EXPECT_EQ(ja->listing_group_id, old.id);
  auto after = db().get_listing_by_id(old.id);
  ASSERT_TRUE(after.has_value());
  // Everything but the group number must be as before, updated_at included: giving the source a
  // group does not count as an edit of it.
  StoreListing want = *before;
  want.listing_group_id = old.id;
  EXPECT_EQ(*after, want);
  auto siblings = db().get_listing_siblings(old.id);
  ASSERT_TRUE(siblings.has_value());
  // Ordered by language, so en comes before ja.
  EXPECT_THAT(ids(*siblings), ElementsAre(old.id, ja->id));

  // An unknown source stores nothing.
  auto lost = db().create_listing_in_group_of(9999, sample_listing("app_store", "fr"));
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().kind, ErrorKind::NoRows);
  // en, de, old and ja are stored; the refused fr is not.
  EXPECT_EQ(scalar(raw(), "SELECT count(*) FROM store_listings"), "4");
}

TEST_F(StoreListings, SiblingsShareTheGroupOrderedByLanguage) {
  StoreListing en = create(sample_listing("app_store", "en"));
  StoreListing de_given = sample_listing("app_store", "de");
  // A group number other than zero is kept by create, which is how a listing joins an existing
  // group.
  de_given.listing_group_id = en.id;
  StoreListing de = create(de_given);
  EXPECT_EQ(de.listing_group_id, en.id);
  create(sample_listing("app_store", "fr"));  // a group of its own

  auto siblings = db().get_listing_siblings(en.id);
  ASSERT_TRUE(siblings.has_value()) << siblings.error().message;
  // de comes first by language although en was created first.
  EXPECT_THAT(ids(*siblings), ElementsAre(de.id, en.id));

  // A group number that names no listing is stored as given.
  StoreListing orphan_given = sample_listing("google_play", "it");
  orphan_given.listing_group_id = 42;
  EXPECT_EQ(create(orphan_given).listing_group_id, 42u);

  // Deleting the listing that started the group leaves the others in it.
  ASSERT_TRUE(db().delete_listing(en.id).has_value());
  // The group number lives on in the remaining rows after the listing with that id is gone, so a
  // group number need not name an existing listing.
  siblings = db().get_listing_siblings(en.id);
  ASSERT_TRUE(siblings.has_value());
  EXPECT_THAT(ids(*siblings), ElementsAre(de.id));
  EXPECT_EQ(db().get_listing_by_id(en.id).error().message, "Query returned no rows");
}

TEST_F(StoreListings, GroupAppUrlUpdatesEveryListingOfTheGroup) {
  StoreListing en = create(sample_listing("google_play", "en"));
  for (const char* lang : {"de", "ja"}) {
    StoreListing l = sample_listing("google_play", lang);
    l.listing_group_id = en.id;
    create(l);
  }
  StoreListing other = create(sample_listing("google_play", "es"));
  // Sets the old time on all rows, including the listing outside the group, so the checks below
  // can tell a touched row from an untouched one.
  exec(raw(), "UPDATE store_listings SET updated_at = '2000-01-01 00:00:00'");

  auto changed = db().update_group_app_url(en.id, "https://play.example/store/apps/x");
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  // The count covers en, de and ja, the listing that heads the group included.
  EXPECT_EQ(*changed, 3u);
  auto siblings = db().get_listing_siblings(en.id);
  ASSERT_TRUE(siblings.has_value());
  ASSERT_EQ(siblings->size(), 3u);
  for (const auto& l : *siblings) {
    EXPECT_EQ(l.app_url, "https://play.example/store/apps/x");
    EXPECT_NE(l.updated_at, "2000-01-01 00:00:00");
  }
  auto untouched = db().get_listing_by_id(other.id);
  ASSERT_TRUE(untouched.has_value());
  EXPECT_EQ(untouched->app_url, "");
  EXPECT_EQ(untouched->updated_at, "2000-01-01 00:00:00");

  // A group without listings is a success with count 0, not an error.
  auto none = db().update_group_app_url(123456, "https://x.example");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, 0u);
}

TEST_F(StoreListings, SaveChangesTextsButNeverWhereTheListingLives) {
  StoreListing created = create(sample_listing("app_store", "en"));
  exec(raw(),
       "UPDATE store_listings SET updated_at = '2000-01-01 00:00:00', "
       "created_at = '2000-01-01 00:00:00'");

  // Every field but the id is set, so the read below shows for each one whether save stores it or
  // leaves it alone.
  StoreListing changed = created;
  changed.project_id = 77;
  changed.store = "google_play";
  changed.language = "fr";
  changed.brand_name = "B";
  changed.app_name = "A";
  changed.description = "D";
  changed.subtitle = "S";
  changed.keywords = "K";
  changed.promotional_text = "P";
  changed.whats_new = "W";
  changed.short_description = "SD";
  changed.screenshots_json = "[1]";
  changed.image_assets = "{\"img_a\":1}";
  changed.feature_graphic = "F";
  changed.preview_video_url = "V";
  changed.app_url = "U";
  changed.screenshot_project_id = 5;
  changed.target_keywords = "[\"t\"]";
  changed.listing_group_id = 9;
  changed.created_at = "1990-01-01 00:00:00";
  changed.updated_at = "1990-01-01 00:00:00";
  ASSERT_TRUE(db().save_listing(changed).has_value());

  auto read = db().get_listing_by_id(created.id);
  ASSERT_TRUE(read.has_value());
  // Starts from what was passed in and puts back the fields save leaves alone: project, store,
  // language and created_at. listing_group_id is not among them, so 9 is stored, and saving a
  // listing with an outdated group number moves it to that group.
  StoreListing want = changed;
  want.project_id = created.project_id;
  want.store = "app_store";
  want.language = "en";
  want.created_at = "2000-01-01 00:00:00";
  // The exact time cannot be known, so it is copied here and then checked against both the old
  // stored value and the one passed in.
  want.updated_at = read->updated_at;
  EXPECT_EQ(*read, want);
  EXPECT_NE(read->updated_at, "2000-01-01 00:00:00");
  EXPECT_NE(read->updated_at, "1990-01-01 00:00:00");

  // An id without a row: success, nothing changes.
  StoreListing ghost = changed;
  ghost.id = 9999;
  ASSERT_TRUE(db().save_listing(ghost).has_value());
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM store_listings"), "1");
}

TEST_F(StoreListings, IdsBeyondTheSignedRangeWriteNothing) {
  StoreListing big = sample_listing();
  // 2^63 is one above the largest signed 64-bit integer, 9223372036854775807, so it fits the field
  // but not the database.
  big.screenshot_project_id = 9223372036854775808ULL;
  auto created = db().create_listing(big);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().kind, ErrorKind::ToSqlConversion);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM store_listings"), "0");

  StoreListing stored = create(sample_listing());
  StoreListing changed = stored;
  // A good change goes along with the bad number, so a save that wrote only part of the listing
  // would show up as a new name.
  changed.app_name = "changed";
  changed.screenshot_project_id = 9223372036854775808ULL;
  auto saved = db().save_listing(changed);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, ErrorKind::ToSqlConversion);
  EXPECT_EQ(db().get_listing_by_id(stored.id)->app_name, stored.app_name);
  // The same limit holds for a lookup: the error is about converting the id, not about a missing
  // row.
  EXPECT_EQ(db().get_listing_by_id(9223372036854775808ULL).error().kind,
            ErrorKind::ToSqlConversion);
}

TEST_F(StoreListings, ListsAndTheirOrders) {
  // On an empty table the lists succeed and are empty, unlike a read by id, which fails when there
  // is no row.
  auto all = db().get_all_listings();
  ASSERT_TRUE(all.has_value());
  EXPECT_THAT(*all, IsEmpty());
  EXPECT_THAT(db().get_all_listings_summary().value(), IsEmpty());
  EXPECT_THAT(db().get_project_listings(1).value(), IsEmpty());
  EXPECT_THAT(db().get_listing_siblings(1).value(), IsEmpty());

  StoreListing gp_en = create(sample_listing("google_play", "en"));
  StoreListing as_fr = create(sample_listing("app_store", "fr"));
  StoreListing as_de = create(sample_listing("app_store", "de"));
  StoreListing other = sample_listing("app_store", "en");
  other.project_id = 2;
  other = create(other);
  // The times are out of step with the order of creation, so sorting by id cannot pass for sorting
  // by time.
  set_updated_at(gp_en.id, "2025-01-03 00:00:00");
  set_updated_at(as_fr.id, "2025-01-01 00:00:00");
  set_updated_at(as_de.id, "2025-01-04 00:00:00");
  set_updated_at(other.id, "2025-01-02 00:00:00");

  // Sorted by store and then language: app_store de, app_store fr, google_play en. Sorting by time
  // would put google_play en second. The fourth listing belongs to project 2 and is left out.
  EXPECT_THAT(ids(db().get_project_listings(1).value()), ElementsAre(as_de.id, as_fr.id, gp_en.id));
  // Latest updated_at first across all projects: 4, 3, 2 and 1 January.
  EXPECT_THAT(ids(db().get_all_listings().value()),
              ElementsAre(as_de.id, gp_en.id, other.id, as_fr.id));

  auto summaries = db().get_all_listings_summary();
  ASSERT_TRUE(summaries.has_value());
  ASSERT_EQ(summaries->size(), 4u);
  const ListingSummary& first = summaries->front();
  // The summary is built by position. The 0 is screenshot_project_id, and the texts between
  // language and it come from the created listing.
  EXPECT_EQ(first,
            (ListingSummary{as_de.id, 1, "app_store", "de", as_de.app_name, as_de.description,
                            as_de.app_url, 0, as_de.created_at, "2025-01-04 00:00:00"}));
}

TEST_F(StoreListings, GetOrCreateMakesOneListingPerTriple) {
  auto first = db().get_or_create_listing(3, "google_play", "ja");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // The three JSON texts start as an empty array or object instead of an empty string; the fields
  // not set here keep the defaults of StoreListing. The new listing heads its own group.
  StoreListing want;
  want.id = first->id;
  want.project_id = 3;
  want.store = "google_play";
  want.language = "ja";
  want.screenshots_json = "[]";
  want.image_assets = "{}";
  want.target_keywords = "[]";
  want.listing_group_id = first->id;
  EXPECT_EQ(*first, want);  // built in memory: empty timestamps

  // This call finds the row and reads it, so the timestamps are filled, 19 characters each as in
  // "2025-01-04 00:00:00". A caller that needs them right after creating has to read the listing
  // again.
  auto second = db().get_or_create_listing(3, "google_play", "ja");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->listing_group_id, first->id);
  EXPECT_EQ(second->created_at.size(), 19u);
  EXPECT_EQ(second->updated_at.size(), 19u);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM store_listings"), "1");

  // Another language is another listing.
  auto other = db().get_or_create_listing(3, "google_play", "ko");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->id, first->id);
}

TEST_F(StoreListings, GetOrCreateTreatsAnUnreadableRowAsMissing) {
  auto first = db().get_or_create_listing(1, "app_store", "en");
  ASSERT_TRUE(first.has_value());
  // NULL makes the row unreadable as a listing. The lookup then counts as finding nothing and a
  // new listing is inserted, so two rows exist for the same project, store and language and the
  // caller sees no error.
  exec(raw(), "UPDATE store_listings SET target_keywords = NULL");
  auto again = db().get_or_create_listing(1, "app_store", "en");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_NE(again->id, first->id);
}

TEST_F(StoreListings, UnreadableRowsFailTheWholeList) {
  StoreListing a = create(sample_listing("app_store", "en"));
  create(sample_listing("app_store", "de"));
  // Only one of the two rows is spoiled, yet the list returns an error and not the readable
  // listing.
  exec(raw(),
       "UPDATE store_listings SET target_keywords = NULL WHERE id = " + std::to_string(a.id));
  auto all = db().get_all_listings();
  ASSERT_FALSE(all.has_value());
  // The index is the column's place in the query, counted from zero. It need not match the field
  // order of StoreListing, where target_keywords is at 18.
  EXPECT_EQ(all.error().message, "Invalid column type Null at index: 17, name: target_keywords");

  // Makes target_keywords readable again, so the next error can only come from the negative
  // number. It does not fit an unsigned field and is refused instead of wrapping round to a huge
  // id.
  exec(raw(), "UPDATE store_listings SET target_keywords = '[]', screenshot_project_id = -5");
  auto by_id = db().get_listing_by_id(a.id);
  ASSERT_FALSE(by_id.has_value());
  EXPECT_EQ(by_id.error().message, "Integer -5 out of range at index 16");
  auto summaries = db().get_all_listings_summary();
  ASSERT_FALSE(summaries.has_value());
  // The same value is reported at another index, because the summary reads fewer columns.
  EXPECT_EQ(summaries.error().message, "Integer -5 out of range at index 7");
}

TEST_F(StoreListings, DeleteTouchesNothingElse) {
  StoreListing l = sample_listing();
  // No screenshot project is stored in this test, so create takes the number without looking for
  // the project.
  l.screenshot_project_id = 4;
  // The stored listing replaces the sample because delete needs the id that create assigned.
  l = create(l);
  ASSERT_TRUE(db().delete_listing(l.id).has_value());
  ASSERT_TRUE(db().delete_listing(l.id).has_value());  // already gone: still fine
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM store_listings"), "0");
}

}  // namespace
}  // namespace kavrel::db::listings_testing
