// Competitor apps: saving, freshness, updates, per-scan lists, the project merge and the
// competitors still lacking a description.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "json/json.h"
#include "support.h"

namespace kavrel::db::analytics_testing {
namespace {

// Saves competitor apps under scans and projects and follows them through the freshness check, the
// updates and three readings: the apps of a scan, the merged list of a project, and the stubs that
// still need a description. Saving is unique by scan, app id and store, so one app can be stored
// many times, and the project readings fold such rows by name and store. app() fills in the texts
// and leaves the optional figures absent. raw() is used to age timestamps and to plant damaged
// values.
CompetitorApp app(std::string app_id, std::string name, std::string store,
                  std::string description = "") {
  CompetitorApp a;
  a.app_id = std::move(app_id);
  a.name = std::move(name);
  a.store = std::move(store);
  a.description = std::move(description);
  return a;
}

class Competitors : public DbFixture {
 protected:
  // The project is a tag stored on the row, separate from the project its scan belongs to. A
  // failed ASSERT leaves this helper but not the test that called it.
  void save(std::uint64_t scan, const CompetitorApp& a, std::uint64_t project = 0) {
    auto st = db().save_competitor_app(scan, a, project);
    ASSERT_TRUE(st) << st.error().message;
  }
};

TEST_F(Competitors, SavingTheSameAppTwiceKeepsTheFirstRow) {
  const auto scan = make_scan();
  save(scan, app("com.a", "First Name", kGp, "first"));
  save(scan, app("com.a", "Second Name", kGp, "second"));
  save(scan, app("com.a", "Other Store", kAs));
  const auto other = make_scan();
  save(other, app("com.a", "Other Scan", kGp));
  // Four saves leave three rows: the repeated one is dropped without an error and does not
  // overwrite the name or description, while another store or another scan makes a new row.
  // updated_at stays empty, as saving alone does not count as an update.
  EXPECT_THAT(rows(raw(),
                   "SELECT scan_id, name, description, updated_at FROM competitor_apps "
                   "ORDER BY id"),
              ElementsAre(ElementsAre(std::to_string(scan), "First Name", "first", ""),
                          ElementsAre(std::to_string(scan), "Other Store", "", ""),
                          ElementsAre(std::to_string(other), "Other Scan", "", "")));
}

TEST_F(Competitors, SaveWritesEveryColumn) {
  const auto project = make_project();
  const auto scan = make_scan(project);
  // This form takes the values one by one, and the query reads them back by column name, so two
  // bindings that changed places would show.
  ASSERT_TRUE(db().save_competitor_app(scan, "com.a", "Habit", kGp, "desc", "Dev", 4.5, 1200,
                                       "10K+", "Health", "https://play.example/a", "en", project));
  EXPECT_THAT(rows(raw(),
                   "SELECT scan_id, app_id, name, store, description, developer, "
                   "avg_rating, rating_count, download_count, category, store_url, "
                   "language, project_id FROM competitor_apps"),
              ElementsAre(ElementsAre(std::to_string(scan), "com.a", "Habit", kGp, "desc", "Dev",
                                      "4.5", "1200", "10K+", "Health", "https://play.example/a",
                                      "en", std::to_string(project))));
  // The count is 2 to the power of 63, one more than the largest integer SQLite can store. The
  // call fails in the conversion, and the count of rows below shows that nothing was written.
  auto too_many = db().save_competitor_app(scan, "com.b", "B", kGp, "", std::nullopt, std::nullopt,
                                           9'223'372'036'854'775'808ull, std::nullopt, std::nullopt,
                                           std::nullopt, "", project);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, ErrorKind::ToSqlConversion);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM competitor_apps"), "1");
}

TEST_F(Competitors, FreshnessNeedsADescriptionUpdatedWithinTheDays) {
  const auto scan = make_scan();
  save(scan, app("com.a", "Habit", kGp));
  // After a plain save both the description and the update time are empty, so even a span of 365
  // days does not make the row fresh.
  for (std::uint32_t days : {0u, 1u, 365u}) {
    EXPECT_FALSE(db().is_competitor_fresh("com.a", kGp, days)) << days;  // just saved
  }

  // Besides the text this call sets updated_at, which is what turns the same row fresh.
  ASSERT_TRUE(db().update_competitor_description(scan, "com.a", kGp, "A habit app.", "en"));
  EXPECT_TRUE(db().is_competitor_fresh("com.a", kGp, 1));
  EXPECT_TRUE(db().is_competitor_fresh("com.a", kGp, 30));
  // With zero days even a row updated a moment ago is not fresh.
  EXPECT_FALSE(db().is_competitor_fresh("com.a", kGp, 0));
  EXPECT_FALSE(db().is_competitor_fresh("com.a", kAs, 30));
  EXPECT_FALSE(db().is_competitor_fresh("com.b", kGp, 30));

  // Ten days old: fresh for a month, not for five days.
  exec(raw(), "UPDATE competitor_apps SET updated_at = datetime('now', '-10 days')");
  EXPECT_TRUE(db().is_competitor_fresh("com.a", kGp, 30));
  EXPECT_FALSE(db().is_competitor_fresh("com.a", kGp, 5));

  // An empty description is never fresh, however recent.
  ASSERT_TRUE(db().update_competitor_description(scan, "com.a", kGp, "", "en"));
  EXPECT_FALSE(db().is_competitor_fresh("com.a", kGp, 30));
}

TEST_F(Competitors, DescriptionStoredUnderAnotherScanOrProjectCounts) {
  const auto mine = make_project("Mine");
  const auto theirs = make_project("Theirs");
  const auto my_scan = make_scan(mine);
  const auto their_scan = make_scan(theirs);
  save(my_scan, app("com.a", "Habit", kGp), mine);
  save(their_scan, app("com.a", "Habit", kGp), theirs);
  // The description goes to the row of the other scan, and the row in project Mine stays empty.
  // The freshness check takes neither scan nor project, so it finds the described row all the
  // same.
  ASSERT_TRUE(db().update_competitor_description(their_scan, "com.a", kGp, "Described.", "de"));
  EXPECT_TRUE(db().is_competitor_fresh("com.a", kGp, 7));
}

TEST_F(Competitors, FreshnessFailureIsFalse) {
  exec(raw(), "DROP TABLE competitor_apps");
  // The answer is a plain bool, so a caller cannot tell a failed query from an app that is not
  // fresh.
  EXPECT_FALSE(db().is_competitor_fresh("com.a", kGp, 7));
}

TEST_F(Competitors, DetailUpdateKeepsFiguresThatAreNotGiven) {
  const auto scan = make_scan();
  ASSERT_TRUE(db().save_competitor_app(scan, "com.a", "Habit", kGp, "old", "Dev", 4.5, 1200, "10K+",
                                       "Health", "https://play.example/a", "en", 0));
  // Description and language are plain values and are written on each call; the five figures are
  // optional, and an absent one leaves its column as it was.
  ASSERT_TRUE(db().update_competitor_detail(scan, "com.a", kGp, "new text", "de", std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt));
  const std::string query =
      "SELECT description, language, developer, avg_rating, rating_count, download_count, "
      "category, store_url, length(updated_at) FROM competitor_apps";
  // The figures saved earlier are all still there, and the length of 19 shows that the update time
  // is set even when no figure is given.
  EXPECT_THAT(rows(raw(), query),
              ElementsAre(ElementsAre("new text", "de", "Dev", "4.5", "1200", "10K+", "Health",
                                      "https://play.example/a", "19")));

  // An empty description is a value like any other and replaces "new text"; it does not mean "not
  // given". The store address is no parameter of this call and stays.
  ASSERT_TRUE(db().update_competitor_detail(scan, "com.a", kGp, "", "fr", "New Dev", 3.0, 7, "1M+",
                                            "Lifestyle"));
  EXPECT_THAT(rows(raw(), query),
              ElementsAre(ElementsAre("", "fr", "New Dev", "3", "7", "1M+", "Lifestyle",
                                      "https://play.example/a", "19")));
  // No matching row: nothing changes, no error.
  ASSERT_TRUE(
      db().update_competitor_detail(scan, "com.zzz", kGp, "x", "en", "X", 1.0, 1, "1", "X"));
  // The app id and store match here but the scan does not, so this update also finds no row. The
  // description read below is still the empty one from before.
  ASSERT_TRUE(db().update_competitor_description(scan + 5, "com.a", kGp, "x", "en"));
  EXPECT_EQ(scalar(raw(), "SELECT description FROM competitor_apps"), "");
}

TEST_F(Competitors, AppIdUpdateSetsIdAndAddressOrFailsOnTheUniqueKey) {
  const auto scan = make_scan();
  save(scan, app("Habit", "Habit", kGp));
  save(scan, app("com.taken", "Taken", kGp));
  // The row is found by scan, old id and store; the new id, the address and the update time are
  // then written to it.
  ASSERT_TRUE(
      db().update_competitor_app_id(scan, "Habit", kGp, "com.habit", "https://play.example/habit"));
  EXPECT_THAT(rows(raw(),
                   "SELECT app_id, store_url, length(updated_at) FROM competitor_apps "
                   "WHERE name = 'Habit'"),
              ElementsAre(ElementsAre("com.habit", "https://play.example/habit", "19")));

  // The scan already has "com.taken" in the same store, so the unique key refuses the change. The
  // row keeps the id from the first update, as the last check shows.
  auto clash = db().update_competitor_app_id(scan, "com.habit", kGp, "com.taken", "u");
  ASSERT_FALSE(clash);
  EXPECT_TRUE(clash.error().is_constraint()) << clash.error().message;
  EXPECT_EQ(scalar(raw(), "SELECT app_id FROM competitor_apps WHERE name = 'Habit'"), "com.habit");
}

TEST_F(Competitors, AppsOfAScanInByteOrderOfTheirNames) {
  const auto scan = make_scan();
  EXPECT_THAT(db().get_competitor_apps(scan).value(), IsEmpty());
  // Saved as apple, Zebra, Mango, the apps come back as Mango, Zebra, apple, because upper-case
  // letters have lower byte values than lower-case ones.
  save(scan, app("com.a", "apple", kGp));
  save(scan, app("com.z", "Zebra", kGp));
  // This record sets all the optional fields, so comparing it whole covers the reading of each
  // column; the other two cover absent values.
  CompetitorApp full = app("com.m", "Mango", kAs, "Juicy.");
  full.developer = "Dev";
  full.avg_rating = 4.25;
  full.rating_count = 99;
  full.download_count = "1K+";
  full.category = "Food";
  full.store_url = "https://apps.example/m";
  full.language = "en";
  save(scan, full);
  save(make_scan(), app("com.other", "Another scan", kGp));
  // A language that is not text reads as empty (the column cannot hold NULL; a number would
  // turn into text).
  exec(raw(), "UPDATE competitor_apps SET language = x'07' WHERE app_id = 'com.a'");

  auto apps = db().get_competitor_apps(scan);
  ASSERT_TRUE(apps) << apps.error().message;
  // The blob planted for com.a reads as an empty language, which is also the default of app(), so
  // the expected record needs no change.
  EXPECT_THAT(*apps, ElementsAre(full, app("com.z", "Zebra", kGp), app("com.a", "apple", kGp)));
}

TEST_F(Competitors, NegativeRatingCountFailsTheScanList) {
  const auto scan = make_scan();
  save(scan, app("com.a", "A", kGp));
  exec(raw(), "UPDATE competitor_apps SET rating_count = -5");
  auto apps = db().get_competitor_apps(scan);
  ASSERT_FALSE(apps);
  // Index 6 counts from 0, from app_id to rating_count. One bad row fails the whole list here,
  // whereas the project list leaves such a row out and goes on.
  EXPECT_EQ(apps.error().message, "Integer -5 out of range at index 6");
}

// Works on one project made in SetUp. add() puts a row into that project, and merged() turns the
// merged list into lines of id, name, store, description and address, so that a test can compare
// order and content at once.
class ProjectMerge : public Competitors {
 protected:
  std::uint64_t project_ = 0;

  void SetUp() override {
    // The base set-up comes first, since make_project() below already works with the fixture.
    Competitors::SetUp();
    project_ = make_project();
  }
  // A row of the project in a scan of its own; returns the scan.
  std::uint64_t add(const std::string& app_id, const std::string& name, const std::string& store,
                    const std::string& description, std::optional<std::string> url = std::nullopt) {
    CompetitorApp a = app(app_id, name, store, description);
    a.store_url = std::move(url);
    const auto scan = make_scan(project_);
    save(scan, a, project_);
    return scan;
  }
  std::vector<std::string> merged() {
    std::vector<std::string> out;
    auto list = db().get_project_competitors(project_);
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
    // vector; the check is an EXPECT followed by an early return.
    EXPECT_TRUE(list) << list.error().message;
    if (!list) return out;
    for (const auto& c : *list) {
      // An absent address is printed as "-", which keeps it apart from an empty one.
      out.push_back(fmt::format("{}|{}|{}|{}|{}", c.app_id, c.name, c.store, c.description,
                                c.store_url.value_or("-")));
    }
    return out;
  }
};

TEST_F(ProjectMerge, OneEntryPerNameAndStoreAtTheFirstPlaceWithTheRichestRow) {
  add("1", "Foo", kGp, "");
  add("2", "bar", kGp, "b");
  add("3", "foo", kGp, "described");
  add("4", "Foo", kAs, "");
  // "bar" leads because the order ignores case. "Foo" and "foo" in one store become a single entry
  // that takes id, spelling and text from the described row, and the App Store row stays separate
  // although its name is the same.
  EXPECT_THAT(merged(), ElementsAre("2|bar|Google Play|b|-", "3|foo|Google Play|described|-",
                                    "4|Foo|App Store||-"));
}

TEST_F(ProjectMerge, RichnessTable) {
  // The winner is the app id of the row that must remain after the merge.
  struct Case {
    const char* what;
    std::string first_description;
    std::optional<std::string> first_url;
    std::string second_description;
    std::optional<std::string> second_url;
    const char* winner;
  };
  // The edge cases fit a score of 1000 for each byte of description plus 1 for each byte of
  // address. "abc" alone gives 3000, "ab" with 999 bytes of address 2999, and "ab" with 1001 bytes
  // 3001. Two accented letters are four bytes and beat the three of "abc".
  const Case cases[] = {
      {"longer description wins", "ab", std::nullopt, "abc", std::nullopt, "second"},
      {"shorter description loses", "abc", std::nullopt, "ab", std::nullopt, "first"},
      {"equal description, only the second has a URL", "ab", std::nullopt, "cd", "u", "second"},
      {"equal description, longer URL", "ab", "u1", "cd", "u22", "second"},
      {"equal scores keep the first", "ab", "u1", "cd", "u2", "first"},
      {"a byte of description outweighs a long URL", "abc", std::nullopt, "ab",
       std::string(999, 'u'), "first"},
      {"...but not a thousand bytes of it", "abc", std::nullopt, "ab", std::string(1001, 'u'),
       "second"},
      {"bytes, not characters", "\xc3\xa9\xc3\xa9", std::nullopt, "abc", std::nullopt, "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Scans of earlier cases remain, but without competitor rows they add nothing to the merge.
    exec(raw(), "DELETE FROM competitor_apps");
    // Étude sorts before étude (NOCASE leaves non-ASCII letters alone), so the first row
    // is read first; full lower-casing makes them one key.
    add("first", "\xc3\x89tude", kGp, c.first_description, c.first_url);
    // This row is read second, so it has to score strictly higher to replace the first; with 2002
    // against 2002 the first one stays.
    add("second", "\xc3\xa9tude", kGp, c.second_description, c.second_url);
    auto list = db().get_project_competitors(project_);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().app_id, c.winner);
  }
}

TEST_F(ProjectMerge, NamesAreKeyedByFullUnicodeLowerCase) {
  // NOCASE folds only ASCII letters, so these rows sort apart, yet they are one app.
  add("1",
      "\xc3\x89"
      "COLE",
      kGp, "");  // ÉCOLE
  // This name leads the result because "a" is lower than the first bytes of the accented and Greek
  // names, 0xC3, 0xCE and 0xCF.
  add("2", "apps", kGp, "");
  // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  add("3",
      "\xc3\xa9"
      "cole",
      kGp, "described");                                           // école
  add("4", "\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91", kGp, "");   // ΣΟΦΙΑ
  // Described by one byte, the lower-case row wins over the empty upper-case one, and the merged
  // entry shows its id and spelling.
  add("5", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1", kGp, "x");  // σοφια
  EXPECT_THAT(merged(), ElementsAre("2|apps|Google Play||-",
                                    "3|\xc3\xa9"
                                    "cole|Google Play|described|-",
                                    "5|\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1|Google Play|x|-"));
}

TEST_F(ProjectMerge, OtherProjectsAndUnreadableRowsAreLeftOut) {
  add("1", "Habit", kGp, "ok");
  add("2", "Broken", kGp, "bad");
  const auto nulls_scan = add("3", "Nulls", kGp, "");
  // Neither the tag nor the scan of this row belongs to the project under test.
  save(make_scan(), app("9", "Elsewhere", kGp), project_ + 1);
  // A negative count cannot be read as a rating count. The row is left out of the merged list, and
  // the call still succeeds.
  exec(raw(), "UPDATE competitor_apps SET rating_count = -1 WHERE app_id = '2'");
  // These two defects are tolerated: a NULL description reads as empty text and the bad byte is
  // replaced, so row 3 stays in the list.
  exec(raw(),
       "UPDATE competitor_apps SET description = NULL, language = CAST(x'ff' AS TEXT) "
       "WHERE app_id = '3'");
  auto list = db().get_project_competitors(project_);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].app_id, "1");
  EXPECT_EQ((*list)[1].app_id, "3");
  EXPECT_EQ((*list)[1].description, "");
  EXPECT_EQ((*list)[1].language, "\xEF\xBF\xBD");  // not UTF-8: read lossily
  // The merged entry carries the scan of the row it was taken from.
  EXPECT_EQ((*list)[1].scan_id, nulls_scan);

  // A project id that does not exist gives an empty list and no error.
  EXPECT_THAT(db().get_project_competitors(project_ + 50).value(), IsEmpty());
}

// Older versions tagged the competitors of a scan started without a project with 0, while
// the scan itself went to the default project. The default project's reads take those rows
// in; other projects, and rows whose scan has no project at all, stay apart.
TEST_F(Competitors, RowsTaggedZeroBelongToTheProjectTheirScanIsFiledUnder) {
  const auto scan = make_scan();  // the default project
  const auto other = make_project("Other");
  // The tag is 0, but the scan is filed under the default project, and that is what decides for
  // such a row.
  save(scan, app("com.old", "Old Tag", kGp), 0);
  save(scan, app("com.new", "New Tag", kGp), kDefaultProjectId);
  save(make_scan(other), app("com.other", "Other Project", kGp), other);
  // last_insert_rowid() gives the id of the scan inserted just before it. It is kept per
  // connection, so both statements have to run in the same batch or at least on the same
  // connection.
  exec(raw(),
       "INSERT INTO scans (app_idea, chosen_languages, project_id) VALUES ('loose', 'en', NULL);"
       "INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) "
       "VALUES (last_insert_rowid(), 'com.loose', 'Loose', 'Google Play', 0)");

  // The parameter is generic because the two readings return lists of different record types that
  // both have a name.
  auto names = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
  };
  // Both tags are taken in, sorted by name. "Loose" is missing, as its scan has no project that a
  // tag of 0 could lead to.
  EXPECT_THAT(names(db().get_project_competitors(kDefaultProjectId).value()),
              ElementsAre("New Tag", "Old Tag"));
  EXPECT_THAT(names(db().get_competitors_without_description(kDefaultProjectId).value()),
              ElementsAre("New Tag", "Old Tag"));
  // The other project gets just its own row, so a tag of 0 does not spread to projects in general.
  EXPECT_THAT(names(db().get_project_competitors(other).value()), ElementsAre("Other Project"));
  EXPECT_THAT(names(db().get_competitors_without_description(other).value()),
              ElementsAre("Other Project"));
}

// The project under test is made in SetUp, but add() takes a project of its own, since a
// description stored in another project matters here too. stubs() returns lines of name, store and
// language in the order of the list.
class WithoutDescription : public Competitors {
 protected:
  std::uint64_t project_ = 0;

  void SetUp() override {
    Competitors::SetUp();
    project_ = make_project();
  }
  void add(std::uint64_t project, const std::string& app_id, const std::string& name,
           const std::string& store, const std::string& description,
           std::optional<std::uint64_t> rating_count = std::nullopt) {
    CompetitorApp a = app(app_id, name, store, description);
    // The rating count is what decides the order of the stubs, so it can be given per row, and
    // leaving it out stores none.
    a.rating_count = rating_count;
    a.language = "en";
    save(make_scan(project), a, project);
  }
  std::vector<std::string> stubs() {
    std::vector<std::string> out;
    auto list = db().get_competitors_without_description(project_);
    EXPECT_TRUE(list) << list.error().message;
    if (!list) return out;
    for (const auto& s : *list) out.push_back(fmt::format("{}|{}|{}", s.name, s.store, s.language));
    return out;
  }
};

TEST_F(WithoutDescription, OnlyAppsWithoutADescriptionAnywhereMostRatedFirst) {
  // The count of 10 is saved before the one of 5000, so the order in the result is not that of
  // saving. Apps without a count come after those that have one and are sorted by name: Also none,
  // None, Store.
  add(project_, "com.few", "Few", kGp, "", 10);
  add(project_, "com.many", "Many", kGp, "", 5000);
  add(project_, "com.none", "None", kGp, "");
  add(project_, "com.also-none", "Also none", kGp, "");
  // A row whose app id is the same as its name is left out, although it has no description.
  add(project_, "Same", "Same", kGp, "");  // app id equals the name
  add(project_, "com.done", "Done", kGp, "Described.");
  add(project_, "com.elsewhere", "Elsewhere", kGp, "");
  // Another app id, another case and another project: the match goes by name and store, so this
  // description takes "Elsewhere" off the list.
  add(make_project("Other"), "com.elsewhere2", "ELSEWHERE", kGp, "Described there.");
  add(project_, "com.group", "Group", kGp, "");
  // The same rule within the project: "GROUP" has a description, so "Group" is not listed either.
  add(project_, "com.group2", "GROUP", kGp, "Described in the same project.");
  add(project_, "com.store", "Store", kGp, "");
  // The store is part of the match. This description belongs to the App Store entry, and "Store"
  // in the other store stays on the list.
  add(project_, "com.store2", "store", kAs, "Described in the other store.");
  EXPECT_THAT(stubs(),
              ElementsAre("Many|Google Play|en", "Few|Google Play|en", "Also none|Google Play|en",
                          "None|Google Play|en", "Store|Google Play|en"));
}

TEST_F(WithoutDescription, OneStubPerNameInAnyCaseAndStore) {
  // "Foo" and "FOO" share a store and give one stub; "foo" in the other store gives the second.
  // Which spelling is kept is not checked.
  add(project_, "com.foo1", "Foo", kGp, "");
  add(project_, "com.foo2", "FOO", kGp, "");
  add(project_, "com.foo3", "foo", kAs, "");
  auto list = db().get_competitors_without_description(project_);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  std::vector<std::string> stores{(*list)[0].store, (*list)[1].store};
  // The stores are sorted before the comparison, so the test does not fix which of the two stubs
  // comes first.
  std::sort(stores.begin(), stores.end());
  EXPECT_THAT(stores, ElementsAre(kAs, kGp));
  EXPECT_TRUE(db().get_competitors_without_description(project_ + 9).value().empty());
}

TEST_F(WithoutDescription, NullDescriptionCountsAsMissingAndUnreadableLanguageIsEmpty) {
  add(project_, "com.n", "Nulls", kGp, "");
  // A blob is not text at all and gives an empty language, unlike text with bad bytes, which the
  // project list reads with a replacement character.
  exec(raw(), "UPDATE competitor_apps SET description = NULL, language = x'00ff'");
  auto list = db().get_competitors_without_description(project_);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().language, "");
  EXPECT_EQ(list->front().app_id, "com.n");
}

TEST(CompetitorJson, RecordsInFieldOrderWithNullForAbsentValues) {
  // With nothing but id, name and store set, the optional fields print as null, while description
  // and language are plain strings and print as "".
  CompetitorApp bare = app("com.a", "A", "Google Play");
  EXPECT_EQ(json::to_compact(to_json(bare)),
            R"({"app_id":"com.a","name":"A","store":"Google Play","description":"",)"
            R"("developer":null,"avg_rating":null,"rating_count":null,"download_count":null,)"
            R"("category":null,"store_url":null,"language":""})");
  // The rating count is the largest unsigned 64-bit number. It must be printed in full, neither
  // rounded as a real number nor turned negative, although a count this large could not be saved
  // to the database.
  ProjectCompetitor full{"com.b", "B",    "App Store", "Desc", "Dev", 4.0, 18446744073709551615ull,
                         "1K+",   "Food", "https://x", "de",   12};
  EXPECT_EQ(json::to_compact(to_json(full)),
            R"({"app_id":"com.b","name":"B","store":"App Store","description":"Desc",)"
            R"("developer":"Dev","avg_rating":4.0,"rating_count":18446744073709551615,)"
            R"("download_count":"1K+","category":"Food","store_url":"https://x","language":"de",)"
            R"("scan_id":12})");
  // An infinite average has no JSON form and prints like an absent one.
  full.avg_rating = std::numeric_limits<double>::infinity();
  EXPECT_THAT(json::to_compact(to_json(full)), ::testing::HasSubstr(R"("avg_rating":null,)"));
  // A list of stubs becomes an array of objects, and a language that could not be read stays an
  // empty string instead of null.
  EXPECT_EQ(json::to_compact(
                json::to_json(std::vector<CompetitorStub>{{3, "com.c", "C", "Google Play", ""}})),
            R"([{"scan_id":3,"app_id":"com.c","name":"C","store":"Google Play","language":""}])");
}

}  // namespace
}  // namespace kavrel::db::analytics_testing
