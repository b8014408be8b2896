// The freshness check of a competitor is an index lookup, also in files written before that
// index existed, and gives the same answers with and without it.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/analytics_sql.h"
#include "db/database.h"
#include "support/temp_dir.h"

namespace kavrel::db {
namespace {

using ::testing::HasSubstr;

std::string query_plan(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  EXPECT_TRUE(stmt) << stmt.error().message;
  if (!stmt) return {};
  std::string out;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    out += stmt->row().raw_text(3);
    out += "\n";
  }
  return out;
}

class CompetitorLookup : public ::testing::Test {
 protected:
  void open() {
    db_.reset();
    auto opened = Database::init(dir_.path());
    ASSERT_TRUE(opened) << opened.error().message;
    db_.emplace(std::move(*opened));
  }

  Connection raw() {
    auto conn = Connection::open((dir_ / "kavrel.db").string(), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(conn) << conn.error().message;
    return std::move(*conn);
  }

  // (app id, store, days) -> fresh, for every row kind the check tells apart.
  std::string answers() {
    std::string out;
    for (const char* app : {"com.fresh", "com.empty", "com.old", "com.missing"}) {
      for (const char* store : {"Google Play", "App Store"}) {
        for (std::uint32_t days : {0u, 1u, 30u}) {
          out += fmt::format("{} {} {}: {}\n", app, store, days,
                             db_->is_competitor_fresh(app, store, days));
        }
      }
    }
    return out;
  }

  test::TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(CompetitorLookup, FreshnessIsAnIndexLookupAndOlderFilesGainTheIndexWithTheSameAnswers) {
  open();
  {
    Connection conn = raw();
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO projects (id, name) VALUES (1, 'P');"
        "INSERT INTO scans (id, app_idea, chosen_languages, project_id) VALUES (1, 'i', 'en', 1);"
        "INSERT INTO competitor_apps (scan_id, app_id, name, store, description, updated_at) "
        "VALUES (1, 'com.fresh', 'Fresh', 'Google Play', 'text', datetime('now')),"
        "(1, 'com.empty', 'Empty', 'Google Play', '', datetime('now')),"
        "(1, 'com.old', 'Old', 'Google Play', 'text', datetime('now', '-10 days')),"
        "(1, 'com.fresh', 'Fresh', 'App Store', 'text', '')"));
    EXPECT_THAT(query_plan(conn, internal::sql::kCompetitorFresh),
                HasSubstr("USING INDEX idx_ca_app_store (app_id=? AND store=?)"));
  }
  const std::string with_index = answers();
  EXPECT_THAT(with_index, HasSubstr("com.fresh Google Play 1: true"));
  EXPECT_THAT(with_index, HasSubstr("com.old Google Play 30: true"));
  EXPECT_THAT(with_index, HasSubstr("com.old Google Play 1: false"));

  // A file from before the index: the same answers without it, and the next open adds it.
  {
    Connection conn = raw();
    ASSERT_TRUE(conn.execute_batch("DROP INDEX idx_ca_app_store"));
  }
  EXPECT_EQ(answers(), with_index);
  open();
  Connection conn = raw();
  EXPECT_THAT(query_plan(conn, internal::sql::kCompetitorFresh),
              HasSubstr("USING INDEX idx_ca_app_store"));
  EXPECT_EQ(answers(), with_index);
}

}  // namespace
}  // namespace kavrel::db
