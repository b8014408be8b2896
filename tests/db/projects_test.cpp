// Projects: listing, updating and deleting with their research data.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

using ::testing::ElementsAre;

// Checks creating, listing, updating and deleting projects, plus their JSON form. The calls under
// test go through db(), while raw() reaches the same tables with plain SQL, to plant rows and to
// read back what is left. Literal ids rest on a test starting without projects and on ids counting
// up from 1. Deleting must clear a project's scans and their rows in an order the foreign keys
// allow. A project that does not exist gives the value false, an unreadable row an error.
class Projects : public DbTest {};

TEST_F(Projects, CreateAndListByAscendingId) {
  EXPECT_TRUE(db().get_projects()->empty());
  // Created in reverse order of name, so a list sorted by name would put Zeta last and fail below.
  EXPECT_EQ(db().create_project("Zeta", "last by name").value(), 1);
  EXPECT_EQ(db().create_project("Alpha", "").value(), 2);
  EXPECT_EQ(db().create_project("Alpha", "").value(), 3);  // names need not be unique
  auto projects = db().get_projects();
  ASSERT_TRUE(projects) << projects.error().message;
  ASSERT_EQ(projects->size(), 3u);
  EXPECT_EQ((*projects)[0].id, 1u);
  EXPECT_EQ((*projects)[0].name, "Zeta");
  EXPECT_EQ((*projects)[0].description, "last by name");
  // 19 characters is the length of "2024-01-01 00:00:00", the form datetime('now') gives.
  EXPECT_EQ((*projects)[0].created_at.size(), 19u);
  EXPECT_EQ((*projects)[0].created_at, (*projects)[0].updated_at);
  EXPECT_EQ((*projects)[2].id, 3u);
}

TEST_F(Projects, UpdateMovesUpdatedAtEvenWithoutChanges) {
  make_project("P");
  // Stamps hold whole seconds, so an update right after creation could leave the same text.
  // Backdating both makes the move visible.
  exec(raw(),
       "UPDATE projects SET created_at = '2020-01-01 00:00:00', "
       "updated_at = '2020-01-01 00:00:00'");
  // True means the row was found, not that a value in it differs.
  EXPECT_TRUE(db().update_project(1, "P", "").value());
  auto p = db().get_projects()->at(0);
  EXPECT_EQ(p.created_at, "2020-01-01 00:00:00");
  // Comparing as text works because the stamp runs from year to second with padded digits.
  EXPECT_GT(p.updated_at, "2020-01-01 00:00:00");

  EXPECT_TRUE(db().update_project(1, "Renamed", "about").value());
  EXPECT_EQ(db().get_projects()->at(0).name, "Renamed");
  EXPECT_FALSE(db().update_project(99, "x", "y").value());
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM projects"), "1");
}

TEST_F(Projects, UnreadableRowFailsTheList) {
  make_project("P");
  // The column has a default but no NOT NULL, so SQLite accepts this. The index in the error
  // counts from 0: id, name, description.
  exec(raw(), "UPDATE projects SET description = NULL");
  auto projects = db().get_projects();
  ASSERT_FALSE(projects);
  EXPECT_EQ(projects.error().message, "Invalid column type Null at index: 2, name: description");
}

TEST_F(Projects, DeleteRemovesScansAndTheirRowsButKeepsListings) {
  // The kept project gets a scan with the same keyword, so a delete that reaches too far shows up.
  const auto keep = make_project("Keep");
  const auto gone = make_project("Gone");
  const auto kept_scan = make_scan(keep);
  const auto scan = make_scan(gone);
  ASSERT_TRUE(db().save_keyword_result(scan, bare_result("k", "en", "App Store", 10)));
  ASSERT_TRUE(db().save_keyword_result(kept_scan, bare_result("k", "en", "App Store", 10)));
  // {0} is the scan and {1} its project. Deleting a scan cascades to its rows in the other tables,
  // but competitor_apps refers to scans without a cascade, so its rows must go first.
  // store_listings has no foreign key on project_id, which lets its row outlive the project.
  exec(raw(),
       fmt::format("INSERT INTO rank_history (keyword, language, store, position, scan_id) "
                   "VALUES ('k', 'en', 'App Store', 1, {0});"
                   "INSERT INTO competitor_reviews (scan_id, app_id, store, rating, review_text) "
                   "VALUES ({0}, 'a', 'App Store', 1, 'bad');"
                   "INSERT INTO review_insights (scan_id, label, description, severity) "
                   "VALUES ({0}, 'l', 'd', 'high');"
                   "INSERT INTO competitor_keywords (scan_id, keyword, competitor_name, store) "
                   "VALUES ({0}, 'k', 'A', 'App Store');"
                   "INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) "
                   "VALUES ({0}, 'a', 'A', 'App Store', {1});"
                   "INSERT INTO store_listings (project_id, store, language) "
                   "VALUES ({1}, 'app_store', 'en');",
                   scan, gone));

  EXPECT_TRUE(db().delete_project(gone).value());
  for (const char* table : {"keyword_results", "rank_history", "competitor_reviews",
                            "review_insights", "competitor_keywords", "competitor_apps"}) {
    EXPECT_EQ(
        scalar(raw(), fmt::format("SELECT COUNT(*) FROM {} WHERE {} = {}", table, "scan_id", scan)),
        "0")
        << table;
  }
  EXPECT_THAT(rows(raw(), "SELECT id FROM scans"),
              ElementsAre(ElementsAre(std::to_string(kept_scan))));
  // Two results were saved, one per scan; the one left belongs to the kept scan.
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM keyword_results"), "1");
  EXPECT_EQ(scalar(raw(), "SELECT project_id FROM store_listings"), std::to_string(gone));
  EXPECT_THAT(rows(raw(), "SELECT name FROM projects"), ElementsAre(ElementsAre("Keep")));

  EXPECT_FALSE(db().delete_project(gone).value());
  EXPECT_FALSE(db().delete_project(77).value());
}

// A competitor row of one of the project's scans may carry another project id (0 from a
// scan without a chosen project, or an older tagging). It goes with its scan instead of
// stopping the deletion half-way.
TEST_F(Projects, DeleteAlsoRemovesCompetitorsOfItsScansTaggedOtherwise) {
  const auto project = make_project("P");
  const auto scan = make_scan(project);
  ASSERT_TRUE(db().save_keyword_result(scan, bare_result("k", "en", "App Store", 10)));
  // The project here has id 1, so removing competitors by project_id alone would miss both rows,
  // and the foreign key would then refuse to delete the scan.
  exec(raw(), fmt::format("INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) "
                          "VALUES ({0}, 'a', 'A', 'App Store', 0), ({0}, 'b', 'B', 'App Store', 9)",
                          scan));
  auto deleted = db().delete_project(project);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM competitor_apps"), "0");
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM scans"), "0");
}

// 0 stands for "no project": no project has that id, so deleting it deletes nothing, not
// even the competitor rows that older versions tagged 0 for the scans of the default project.
TEST_F(Projects, DeletingProjectZeroDeletesNothing) {
  const auto scan = make_scan();
  ASSERT_TRUE(db().save_keyword_result(scan, bare_result("k", "en", "App Store", 10)));
  exec(raw(), fmt::format("INSERT INTO competitor_apps (scan_id, app_id, name, store, project_id) "
                          "VALUES ({0}, 'a', 'A', 'App Store', 0), ({0}, 'b', 'B', 'App Store', 1)",
                          scan));
  // Joins the row counts in table order: "2/1/1/1/" is two competitors, one scan, one keyword
  // result and one project. Equal texts before and after show that no row went.
  auto counts = [&] {
    std::string out;
    for (const char* table : {"competitor_apps", "scans", "keyword_results", "projects"})
      out += scalar(raw(), fmt::format("SELECT COUNT(*) FROM {}", table)) + "/";
    return out;
  };
  EXPECT_EQ(counts(), "2/1/1/1/");
  auto deleted = db().delete_project(0);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_FALSE(*deleted);
  EXPECT_EQ(counts(), "2/1/1/1/");

  // The default project takes both rows of its scan with it.
  EXPECT_TRUE(db().delete_project(kDefaultProjectId).value());
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM competitor_apps"), "0");
}

TEST(ProjectJson, FieldOrder) {
  Project p{4, "Fitness", "gym \"apps\"", "2024-01-01 00:00:00", "2024-01-02 00:00:00"};
  // Comparing the whole text pins the order of the keys and the escaping of inner quotes, which a
  // comparison of parsed values would not.
  EXPECT_EQ(json::to_compact(to_json(p)),
            R"({"id":4,"name":"Fitness","description":"gym \"apps\"",)"
            R"("created_at":"2024-01-01 00:00:00","updated_at":"2024-01-02 00:00:00"})");
}

}  // namespace
}  // namespace kavrel::db::testing
