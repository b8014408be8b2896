// Operations that write more than one statement for one user action commit all or nothing:
// a statement that fails part-way (here refused by a trigger planted on one table) leaves
// every row as it was, those the earlier statements had already changed included.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

// Every row of every table, in one text.
std::string snapshot(Connection& conn) {
  std::string out;
  for (const auto& table : rows(conn,
                                "SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    out += table[0] + "\n";
    for (const auto& row : rows(conn, fmt::format("SELECT * FROM {} ORDER BY rowid", table[0]))) {
      for (const auto& col : row) out += "  " + col;
      out += "\n";
    }
  }
  return out;
}

void refuse(Connection& conn, std::string_view when, std::string_view table) {
  exec(conn, fmt::format("CREATE TRIGGER refuse {} ON {} BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         when, table));
}

class AtomicWrites : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    project_ = make_project("Gone");
    scan_ = make_scan(project_);
    default_scan_ = make_scan();
    for (auto scan : {scan_, default_scan_}) {
      ASSERT_TRUE(db().save_keyword_result(scan, bare_result("k", "en", "App Store", 10)));
      ASSERT_TRUE(db().save_rank_entry("k", "en", "App Store", 10, scan));
      ASSERT_TRUE(db().save_competitor_review(scan, "a", "App Store", 2, "bad", std::nullopt));
    }
    ASSERT_TRUE(db().save_competitor_app(scan_, bare_app("a"), project_));
    ASSERT_TRUE(db().save_competitor_app(default_scan_, bare_app("b"), kDefaultProjectId));
  }

  static CompetitorApp bare_app(std::string id) {
    CompetitorApp app;
    app.app_id = id;
    app.name = "App " + id;
    app.store = "App Store";
    return app;
  }

  std::uint64_t project_ = 0;
  std::uint64_t scan_ = 0;
  std::uint64_t default_scan_ = 0;
};

TEST_F(AtomicWrites, DeletesThatFailPartWayLeaveEverything) {
  struct Case {
    std::string name;
    std::string when;                                 // BEFORE DELETE, BEFORE INSERT...
    std::string table;                                // the table whose change is refused
    std::function<std::optional<std::string>()> run;  // the error, if any
  };
  auto error_of = [](const auto& result) -> std::optional<std::string> {
    if (result) return std::nullopt;
    return result.error().message;
  };
  const std::vector<Case> cases = {
      // delete_project: competitors, keyword results, scans (with their cascades), project.
      {"project at its keyword results", "BEFORE DELETE", "keyword_results",
       [&] { return error_of(db().delete_project(project_)); }},
      {"project at a cascade of its scans", "BEFORE DELETE", "competitor_reviews",
       [&] { return error_of(db().delete_project(project_)); }},
      {"project at its scans", "BEFORE DELETE", "scans",
       [&] { return error_of(db().delete_project(project_)); }},
      {"project at the project row", "BEFORE DELETE", "projects",
       [&] { return error_of(db().delete_project(project_)); }},
      // delete_scan: competitors, then the scan (with its cascades).
      {"scan at the scan row", "BEFORE DELETE", "scans",
       [&] { return error_of(db().delete_scan(scan_)); }},
      {"scan at a cascade", "BEFORE DELETE", "rank_history",
       [&] { return error_of(db().delete_scan(scan_)); }},
      // A new listing starts a group of its own with a second statement.
      {"listing at its group", "BEFORE UPDATE", "store_listings",
       [&] {
         StoreListing listing;
         listing.project_id = project_;
         listing.store = "app_store";
         listing.language = "en";
         return error_of(db().create_listing(listing));
       }},
      {"listing looked up at its group", "BEFORE UPDATE", "store_listings",
       [&] { return error_of(db().get_or_create_listing(project_, "app_store", "de")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = snapshot(raw());
    refuse(raw(), c.when, c.table);
    EXPECT_EQ(c.run(), "refused");
    exec(raw(), "DROP TRIGGER refuse");
    EXPECT_EQ(snapshot(raw()), before);
  }

  // Without the refusal each goes through whole.
  ASSERT_TRUE(db().delete_scan(default_scan_).value());
  ASSERT_TRUE(db().delete_project(project_).value());
  for (const char* table :
       {"scans", "keyword_results", "rank_history", "competitor_reviews", "competitor_apps"}) {
    EXPECT_EQ(scalar(raw(), fmt::format("SELECT COUNT(*) FROM {}", table)), "0") << table;
  }
}

// A scan without a project creates the default project first; when the scan cannot be
// stored, that project is not left behind either.
TEST(AtomicScanCreation, RefusedScanLeavesNoDefaultProject) {
  TestDb t;
  ASSERT_TRUE(t.ready());
  refuse(t.raw(), "BEFORE INSERT", "scans");
  auto refused = t.db().create_scan("idea", {"en"}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "refused");
  EXPECT_EQ(scalar(t.raw(), "SELECT COUNT(*) FROM projects"), "0");

  exec(t.raw(), "DROP TRIGGER refuse");
  auto created = t.db().create_scan("idea", {"en"}, std::nullopt);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(scalar(t.raw(), "SELECT group_concat(id || ':' || name) FROM projects"), "1:Default");
}

}  // namespace
}  // namespace kavrel::db::testing
