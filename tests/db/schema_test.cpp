// Opening kavrel.db: the schema of a fresh file, migrations of older files, and files
// that cannot be used (not a database, read-only, locked by another process).

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "db/database.h"
#include "db/internal.h"
#include "db_test_support.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::db::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The schema of a fresh file, as the PRAGMA queries describe it.
constexpr std::string_view kFreshSchema = R"(table ai_usage_log
  id INTEGER PK
  operation TEXT NOT NULL
  prompt_tokens INTEGER NOT NULL DEFAULT 0
  completion_tokens INTEGER NOT NULL DEFAULT 0
  total_tokens INTEGER NOT NULL DEFAULT 0
  model TEXT NOT NULL DEFAULT ''
  created_at TEXT NOT NULL DEFAULT datetime('now')
  index idx_ai_usage_created (created_at)
table cli_clients
  id INTEGER PK
  name TEXT NOT NULL
  keychain_ref TEXT NOT NULL
  created_at TEXT NOT NULL DEFAULT datetime('now')
  last_used_step INTEGER DEFAULT 0
  unique constraint (keychain_ref)
table competitor_apps
  id INTEGER PK
  scan_id INTEGER NOT NULL
  app_id TEXT NOT NULL
  name TEXT NOT NULL
  store TEXT NOT NULL
  description TEXT DEFAULT ''
  developer TEXT
  avg_rating REAL
  rating_count INTEGER
  download_count TEXT
  category TEXT
  store_url TEXT
  language TEXT NOT NULL DEFAULT ''
  created_at TEXT DEFAULT datetime('now')
  updated_at TEXT DEFAULT ''
  project_id INTEGER NOT NULL DEFAULT 0
  fk scan_id -> scans(id) on delete NO ACTION
  index idx_ca_app_store (app_id, store)
  index idx_ca_project (project_id)
  index idx_ca_scan (scan_id)
  unique constraint (scan_id, app_id, store)
table competitor_keywords
  id INTEGER PK
  scan_id INTEGER NOT NULL
  keyword TEXT NOT NULL
  competitor_name TEXT NOT NULL
  store TEXT NOT NULL
  language TEXT NOT NULL DEFAULT ''
  created_at TEXT NOT NULL DEFAULT datetime('now')
  fk scan_id -> scans(id) on delete CASCADE
  index idx_ck_scan_store_lang (scan_id, store, language)
  unique constraint (scan_id, keyword, competitor_name, store, language)
table competitor_reviews
  id INTEGER PK
  scan_id INTEGER NOT NULL
  app_id TEXT NOT NULL
  store TEXT NOT NULL
  rating INTEGER NOT NULL
  review_text TEXT NOT NULL
  author TEXT
  created_at TEXT DEFAULT datetime('now')
  fk scan_id -> scans(id) on delete CASCADE
  index idx_cr_app (app_id, store)
  index idx_cr_scan (scan_id)
table favorites
  id INTEGER PK
  keyword TEXT NOT NULL
  language TEXT NOT NULL
  score INTEGER
  score_label TEXT
  store TEXT
  source_scan_id INTEGER
  notes TEXT DEFAULT ''
  created_at TEXT DEFAULT datetime('now')
  unique constraint (keyword, language, store)
table keyword_results
  id INTEGER PK
  scan_id INTEGER NOT NULL
  language TEXT NOT NULL
  english_keyword TEXT NOT NULL
  translated_keyword TEXT NOT NULL
  opportunity_score INTEGER NOT NULL
  score_label TEXT NOT NULL
  top_app_titles_json TEXT NOT NULL
  store TEXT NOT NULL
  avg_rating REAL
  rating_count INTEGER
  download_count TEXT
  developer TEXT
  category TEXT
  volume_score REAL
  difficulty_score REAL
  top_app_urls_json TEXT
  fk scan_id -> scans(id) on delete CASCADE
  index idx_kr_keyword_lang (translated_keyword, language, scan_id)
  index idx_kr_scan (scan_id)
  index idx_kr_store_lang (store, language, scan_id)
  unique index idx_kr_unique (scan_id, translated_keyword, store, language)
table projects
  id INTEGER PK
  name TEXT NOT NULL
  description TEXT DEFAULT ''
  created_at TEXT DEFAULT datetime('now')
  updated_at TEXT DEFAULT datetime('now')
table rank_history
  id INTEGER PK
  keyword TEXT NOT NULL
  language TEXT NOT NULL
  store TEXT NOT NULL
  position INTEGER NOT NULL
  scan_id INTEGER NOT NULL
  scanned_at TEXT DEFAULT datetime('now')
  fk scan_id -> scans(id) on delete CASCADE
  index idx_rh_keyword_scan (keyword, language, store, scan_id)
  index idx_rh_scan (scan_id)
table review_insights
  id INTEGER PK
  scan_id INTEGER NOT NULL
  label TEXT NOT NULL
  description TEXT NOT NULL
  severity TEXT NOT NULL
  keywords_json TEXT NOT NULL DEFAULT '[]'
  source_apps_json TEXT DEFAULT '[]'
  fk scan_id -> scans(id) on delete CASCADE
  index idx_ri_scan (scan_id)
table scans
  id INTEGER PK
  timestamp TEXT NOT NULL DEFAULT datetime('now')
  app_idea TEXT NOT NULL
  chosen_languages TEXT NOT NULL
  error_count INTEGER NOT NULL DEFAULT 0
  project_id INTEGER
  status TEXT NOT NULL DEFAULT 'done'
  seed_keywords TEXT DEFAULT ''
  stopped INTEGER NOT NULL DEFAULT 0
  fk project_id -> projects(id) on delete NO ACTION
  index idx_scans_project (project_id)
table schema_version
  version INTEGER NOT NULL
table scrape_cache
  id INTEGER PK
  keyword TEXT NOT NULL
  language TEXT NOT NULL
  store TEXT NOT NULL
  results_json TEXT NOT NULL
  cached_at TEXT DEFAULT datetime('now')
  unique constraint (keyword, language, store)
table screenshot_projects
  id INTEGER PK
  name TEXT NOT NULL DEFAULT 'Untitled'
  slides_json TEXT NOT NULL DEFAULT '[]'
  thumbnail TEXT NOT NULL DEFAULT ''
  image_assets TEXT NOT NULL DEFAULT '{}'
  created_at TEXT NOT NULL DEFAULT datetime('now')
  updated_at TEXT NOT NULL DEFAULT datetime('now')
table store_listings
  id INTEGER PK
  project_id INTEGER NOT NULL DEFAULT 0
  store TEXT NOT NULL DEFAULT ''
  language TEXT NOT NULL DEFAULT 'en'
  app_name TEXT NOT NULL DEFAULT ''
  description TEXT NOT NULL DEFAULT ''
  subtitle TEXT NOT NULL DEFAULT ''
  keywords TEXT NOT NULL DEFAULT ''
  promotional_text TEXT NOT NULL DEFAULT ''
  whats_new TEXT NOT NULL DEFAULT ''
  short_description TEXT NOT NULL DEFAULT ''
  screenshots_json TEXT NOT NULL DEFAULT '[]'
  feature_graphic TEXT NOT NULL DEFAULT ''
  preview_video_url TEXT NOT NULL DEFAULT ''
  app_url TEXT NOT NULL DEFAULT ''
  screenshot_project_id INTEGER NOT NULL DEFAULT 0
  target_keywords TEXT DEFAULT '[]'
  image_assets TEXT NOT NULL DEFAULT '{}'
  listing_group_id INTEGER NOT NULL DEFAULT 0
  brand_name TEXT NOT NULL DEFAULT ''
  created_at TEXT NOT NULL DEFAULT datetime('now')
  updated_at TEXT NOT NULL DEFAULT datetime('now')
  index idx_sl_group (listing_group_id)
  index idx_sl_project_store_lang (project_id, store, language)
)";

std::string versions(Connection& conn) {
  std::string out;
  for (const auto& r : rows(conn, "SELECT version FROM schema_version ORDER BY rowid")) {
    out += (out.empty() ? "" : ",") + r[0];
  }
  return out;
}

std::string one_to(int n) {
  std::string out;
  for (int v = 1; v <= n; ++v) out += (v == 1 ? "" : ",") + std::to_string(v);
  return out;
}

// A data folder holding a kavrel.db built from one of the SQL fixtures.
void build_from_fixture(const std::filesystem::path& dir, const std::string& fixture) {
  Connection conn = open_raw(dir / "kavrel.db");
  exec(conn, test::read_file(test::test_fixture("db/" + fixture)));
}

TEST(Schema, FreshFileHasEveryTableAndIndexAtTheCurrentVersion) {
  test::TempDir dir("kavrel-db-");
  const auto data = dir / "nested" / "data";  // missing folders are created
  auto db = Database::init(data);
  ASSERT_TRUE(db) << db.error().message;

  Connection conn = open_raw(data / "kavrel.db");
  EXPECT_EQ(describe_schema(conn), kFreshSchema);
  EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
  EXPECT_EQ(scalar(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM projects"), "0");
}

TEST(Schema, ReopeningRunsNoMigration) {
  test::TempDir dir("kavrel-db-");
  ASSERT_TRUE(Database::init(dir.path()));
  ASSERT_TRUE(Database::init(dir.path()));
  auto again = Database::init(dir.path());
  ASSERT_TRUE(again);
  Connection conn = open_raw(dir / "kavrel.db");
  EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
  EXPECT_EQ(describe_schema(conn), kFreshSchema);
}

TEST(Schema, NewerFileOpensWithoutMigrations) {
  test::TempDir dir("kavrel-db-");
  {
    Connection conn = open_raw(dir / "kavrel.db");
    exec(conn, fmt::format("CREATE TABLE schema_version (version INTEGER NOT NULL);"
                           "INSERT INTO schema_version VALUES ({});"
                           "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                           "extra TEXT);",
                           kSchemaVersion + 1));
  }
  auto db = Database::init(dir.path());
  ASSERT_TRUE(db) << db.error().message;
  Connection conn = open_raw(dir / "kavrel.db");
  EXPECT_EQ(versions(conn), std::to_string(kSchemaVersion + 1));
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'scans'"), "0");
}

// The file of version27.sql once it is brought to the current version.
void expect_version27_data_migrated(Connection& conn) {
  EXPECT_EQ(describe_schema(conn), kFreshSchema);  // idx_ca_name_store is gone
  EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
  // Competitors keep ids and data, take their creation time as update time and their
  // scan's project; the scan without a project leaves 0 ("no project").
  EXPECT_THAT(
      rows(conn,
           "SELECT id, scan_id, app_id, name, description, developer, avg_rating, "
           "rating_count, store_url, language, created_at, updated_at, project_id "
           "FROM competitor_apps ORDER BY id"),
      ElementsAre(ElementsAre("4", "1", "com.streaks", "Streaks", "Build habits", "Crunchy", "4.5",
                              "1200", "https://play.example/streaks", "en", "2024-01-05 10:01:00",
                              "2024-01-05 10:01:00", "1"),
                  ElementsAre("9", "2", "id123", "Strong", "", "NULL", "NULL", "NULL", "NULL", "",
                              "2024-01-06 10:01:00", "2024-01-06 10:01:00", "2"),
                  ElementsAre("15", "3", "com.old", "Old App", "old", "NULL", "NULL", "NULL",
                              "NULL", "en", "2024-01-07 10:01:00", "2024-01-07 10:01:00", "0")));
  // Everything else is untouched.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM keyword_results"), "3");
  EXPECT_EQ(scalar(conn,
                   "SELECT group_concat(id || ':' || COALESCE(project_id, 'NULL')) FROM (SELECT * "
                   "FROM scans ORDER BY id)"),
            "1:1,2:2,3:NULL");
  EXPECT_EQ(scalar(conn, "SELECT notes FROM favorites"), "good one");
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM rank_history"), "1");
}

TEST(Migrations, Version27FileIsBroughtToTheCurrentSchemaWithItsDataKept) {
  test::TempDir dir("kavrel-db-");
  build_from_fixture(dir.path(), "version27.sql");

  auto db = Database::init(dir.path());
  ASSERT_TRUE(db) << db.error().message;

  Connection conn = open_raw(dir / "kavrel.db");
  expect_version27_data_migrated(conn);

  // A competitor saved after the rebuild gets a new id: ids are never reused.
  exec(conn,
       "INSERT INTO competitor_apps (scan_id, app_id, name, store) VALUES (1, 'n', 'N', 'x')");
  EXPECT_EQ(scalar(conn, "SELECT MAX(id) FROM competitor_apps"), "16");
  EXPECT_EQ(scalar(conn, "SELECT updated_at FROM competitor_apps WHERE id = 16"), "");
}

TEST(Migrations, Version29FileWithProjectColumnSkipsTheAlterButBackFills) {
  test::TempDir dir("kavrel-db-");
  build_from_fixture(dir.path(), "version29.sql");

  auto db = Database::init(dir.path());
  ASSERT_TRUE(db) << db.error().message;

  Connection conn = open_raw(dir / "kavrel.db");
  EXPECT_EQ(describe_schema(conn), kFreshSchema);
  EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
  // Only rows at 0 take their scan's project; a project already set stays.
  EXPECT_EQ(scalar(conn,
                   "SELECT group_concat(id || ':' || project_id || ':' || updated_at, ' | ') "
                   "FROM competitor_apps"),
            "1:1:2024-02-01 09:01:00 | 2:2: | 3:2: | 4:0:");
}

TEST(Migrations, Version30FileKeepsItsScansWhichReadAsNotStopped) {
  test::TempDir dir("kavrel-db-");
  build_from_fixture(dir.path(), "version30.sql");

  auto db = Database::init(dir.path());
  ASSERT_TRUE(db) << db.error().message;

  Connection conn = open_raw(dir / "kavrel.db");
  EXPECT_EQ(describe_schema(conn), kFreshSchema);
  EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
  // Every column of every row as it was; nothing in a file of that version tells a stopped
  // scan, so none reads as stopped.
  EXPECT_THAT(rows(conn,
                   "SELECT id, timestamp, app_idea, chosen_languages, error_count, project_id, "
                   "status, seed_keywords, stopped FROM scans ORDER BY id"),
              ElementsAre(ElementsAre("1", "2024-03-01 09:00:00", "habit tracker", "en,de", "2",
                                      "1", "done", "habit,streak", "0"),
                          ElementsAre("2", "2024-03-02 09:00:00", "Custom keywords: a, b", "en",
                                      "0", "1", "error", "a,b", "0"),
                          ElementsAre("4", "2024-03-04 09:00:00", "gym log", "en", "0", "1",
                                      "scanning", "", "0")));
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM keyword_results WHERE scan_id = 1"), "2");

  auto history = db->get_scan_history(std::nullopt);
  ASSERT_TRUE(history) << history.error().message;
  ASSERT_EQ(history->size(), 3u);
  EXPECT_EQ((*history)[2].result_count, 2u);
  for (const auto& scan : *history) EXPECT_FALSE(scan.stopped) << scan.id;

  // A scan stopped after the migration is marked, with the next id.
  auto id = db->create_scan("new", {"en"}, std::nullopt);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, 5);
  ASSERT_TRUE(db->close_stopped_scan(static_cast<std::uint64_t>(*id), "error"));
  EXPECT_EQ(scalar(conn, "SELECT status || ':' || stopped FROM scans WHERE id = 5"), "error:1");
}

TEST(Migrations, UnreadableVersionRunsEveryMigrationAgainWithoutLosingRows) {
  test::TempDir dir("kavrel-db-");
  ASSERT_TRUE(Database::init(dir.path()));
  {
    Connection conn = open_raw(dir / "kavrel.db");
    exec(conn,
         "INSERT INTO projects (name) VALUES ('P');"
         "INSERT INTO scans (app_idea, chosen_languages, project_id) VALUES ('idea', 'en', 1);"
         "INSERT INTO competitor_apps (scan_id, app_id, name, store, created_at) "
         "VALUES (1, 'a', 'A', 'Google Play', '2024-05-05 05:05:05');"
         "DELETE FROM schema_version; INSERT INTO schema_version VALUES (9999999999);");
  }
  auto db = Database::init(dir.path());
  ASSERT_TRUE(db) << db.error().message;
  Connection conn = open_raw(dir / "kavrel.db");
  EXPECT_EQ(describe_schema(conn), kFreshSchema);
  EXPECT_EQ(
      scalar(conn, "SELECT id || ':' || project_id || ':' || updated_at FROM competitor_apps"),
      "1:1:2024-05-05 05:05:05");
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM schema_version"),
            std::to_string(kSchemaVersion + 1));
}

// A crash (SIGKILL) at each statement that opening a version 27 file runs, between the copy
// and the rename of the competitor table among them: the file stays at the last version it
// recorded, with its data, and the next start completes it.
TEST(Migrations, CrashAtAnyStatementLeavesARecordedVersionThatTheNextStartCompletes) {
  test::TempDir original("kavrel-db-");
  build_from_fixture(original.path(), "version27.sql");
  std::size_t crashes = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    test::TempDir dir("kavrel-db-");
    std::filesystem::copy_file(original / "kavrel.db", dir / "kavrel.db");
    ChildProcess child("init", dir.path().string(), fmt::format("crash-at {}", n));
    const std::string said = child.read_line();
    const int status = child.finish();
    if (said == "init: ok") {
      EXPECT_EQ(status, 0);
      break;  // every statement had its crash
    }
    ASSERT_THAT(said, ::testing::StartsWith("crash: ")) << said;
    ASSERT_EQ(status, -1);
    ++crashes;
    SCOPED_TRACE(said);
    {
      Connection conn = open_raw(dir / "kavrel.db");
      const std::string recorded = versions(conn);
      EXPECT_TRUE(recorded == one_to(27) || recorded == one_to(28) || recorded == one_to(29) ||
                  recorded == one_to(30) || recorded == one_to(31))
          << recorded;
      // The competitors are there whatever the version: in the old table until the new one
      // has taken its place.
      EXPECT_EQ(
          scalar(conn, "SELECT group_concat(id) FROM (SELECT id FROM competitor_apps ORDER BY id)"),
          "4,9,15");
      EXPECT_EQ(scalar(conn,
                       "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                       "'competitor_apps_new'"),
                "0");
    }
    auto db = Database::init(dir.path());
    ASSERT_TRUE(db) << db.error().message;
    Connection conn = open_raw(dir / "kavrel.db");
    expect_version27_data_migrated(conn);
  }
  // Every migration step ran (four migrations, each at least a begin, a change, a version
  // row and a commit).
  EXPECT_GE(crashes, 16u);
}

// The same on a fresh file through the first migration, which creates every table: a crash
// before its commit leaves a file without tables that the next start builds whole.
TEST(Migrations, CrashDuringTheFirstMigrationLeavesAFileTheNextStartBuilds) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    test::TempDir dir("kavrel-db-");
    ChildProcess child("init", dir.path().string(), fmt::format("crash-at {}", n));
    const std::string said = child.read_line();
    ASSERT_THAT(said, ::testing::StartsWith("crash: ")) << said;
    ASSERT_EQ(child.finish(), -1);
    bool committed = false;
    {
      Connection conn = open_raw(dir / "kavrel.db");
      committed =
          scalar(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'schema_version'") == "1";
      if (committed) {
        EXPECT_EQ(versions(conn), "1");
      } else {
        // Nothing of the first migration is there before its commit.
        EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM sqlite_master"), "0");
      }
    }
    auto db = Database::init(dir.path());
    ASSERT_TRUE(db) << db.error().message;
    Connection conn = open_raw(dir / "kavrel.db");
    EXPECT_EQ(describe_schema(conn), kFreshSchema);
    EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
    if (committed) break;
  }
}

// Two processes open an old or a fresh file at the same time (the window and a command
// line): the second one reads the version before the first has finished, waits for the
// write lock, reads the version again and migrates only what is left, so every migration
// runs once and the data stays.
TEST(Migrations, TwoProcessesStartingTogetherMigrateOnce) {
  struct Case {
    std::string fixture;   // empty: a fresh file
    std::string pause_on;  // where the first process stops, inside a migration
  };
  const Case cases[] = {
      {"version27.sql", "DROP TABLE competitor_apps"},  // between the copy and the rename
      {"version27.sql", "UPDATE competitor_apps"},      // in migration 29
      {"", "CREATE TABLE IF NOT EXISTS favorites"},     // in the first migration
      {"", "INSERT INTO schema_version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture + " / " + c.pause_on);
    test::TempDir dir("kavrel-db-");
    if (!c.fixture.empty()) build_from_fixture(dir.path(), c.fixture);

    ChildProcess first("init", dir.path().string(), "pause-on " + c.pause_on);
    ASSERT_EQ(first.read_line(), "paused");
    ChildProcess second("init", dir.path().string(), "report-begin");
    ASSERT_EQ(second.read_line(), "begin");  // it found the file behind and wants to write
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(first.read_line(), "init: ok");
    EXPECT_EQ(second.read_line(), "init: ok");
    EXPECT_EQ(second.finish(), 0);

    Connection conn = open_raw(dir / "kavrel.db");
    if (c.fixture.empty()) {
      EXPECT_EQ(describe_schema(conn), kFreshSchema);
      EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
    } else {
      expect_version27_data_migrated(conn);
    }
  }
}

// First runs on an empty data folder, many at once (an agent starting several commands):
// the switch to WAL and the first migration wait for each other, every start succeeds and
// the schema is built once. The starts are forked processes (each with its own file locks,
// as separate runs have) released together; a failing one reports its error on a pipe.
TEST(Migrations, EightProcessesStartingOnAnEmptyFolderAllSucceed) {
  constexpr int kRounds = 20;
  constexpr int kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir dir("kavrel-db-");
    const auto data = dir / "data";
    int start[2];
    int report[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(report), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        close(report[0]);
        char go;
        (void)!read(start[0], &go, 1);  // returns once the parent closes its end
        auto db = Database::init(data);
        if (!db) {
          const std::string line = "init: " + db.error().message + "\n";
          (void)!write(report[1], line.data(), line.size());
        }
        _exit(db ? 0 : 1);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(report[1]);
    close(start[1]);  // all go
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string errors;
    char buf[256];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) errors.append(buf, n);
    close(report[0]);
    EXPECT_EQ(errors, "");
    Connection conn = open_raw(data / "kavrel.db");
    EXPECT_EQ(versions(conn), one_to(kSchemaVersion));
    EXPECT_EQ(scalar(conn, "PRAGMA journal_mode"), "wal");
    if (HasFailure()) break;
  }
}

class Relations : public DbTest {};

TEST_F(Relations, ScanRowsGoByCascadeOnceCompetitorsAreGone) {
  const auto project = make_project();
  const auto scan = make_scan(project);
  exec(raw(), "PRAGMA foreign_keys = ON;");
  exec(raw(), fmt::format(
                  "INSERT INTO keyword_results (scan_id, language, english_keyword, "
                  "translated_keyword, opportunity_score, score_label, top_app_titles_json, store) "
                  "VALUES ({0}, 'en', 'k', 'k', 1, 'LOW opportunity', '[]', 'App Store');"
                  "INSERT INTO rank_history (keyword, language, store, position, scan_id) "
                  "VALUES ('k', 'en', 'App Store', 1, {0});"
                  "INSERT INTO competitor_reviews (scan_id, app_id, store, rating, review_text) "
                  "VALUES ({0}, 'a', 'App Store', 1, 'bad');"
                  "INSERT INTO review_insights (scan_id, label, description, severity) "
                  "VALUES ({0}, 'l', 'd', 'high');"
                  "INSERT INTO competitor_keywords (scan_id, keyword, competitor_name, store) "
                  "VALUES ({0}, 'k', 'A', 'App Store');"
                  "INSERT INTO competitor_apps (scan_id, app_id, name, store) "
                  "VALUES ({0}, 'a', 'A', 'App Store');",
                  scan));

  auto blocked = raw().execute("DELETE FROM scans WHERE id = ?1", scan);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "FOREIGN KEY constraint failed");

  auto deleted = db().delete_scan(scan);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(*deleted);
  for (const char* table : {"scans", "keyword_results", "rank_history", "competitor_reviews",
                            "review_insights", "competitor_keywords", "competitor_apps"}) {
    EXPECT_EQ(scalar(raw(), fmt::format("SELECT COUNT(*) FROM {}", table)), "0") << table;
  }
}

TEST_F(Relations, ForeignKeysAreEnforcedOnTheHandlesConnection) {
  auto scan = db().create_scan("idea", {"en"}, 42);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM scans"), "0");
}

// The statements behind the keyword-result lookups search their indexes instead of
// reading the whole table.
TEST_F(Relations, KeywordResultLookupsUseIndexes) {
  struct Case {
    std::string_view sql;
    std::string_view index;
  };
  const Case cases[] = {
      {internal::sql::kScanResults, "idx_kr_"},
      {internal::sql::kScanHistoryAll, "idx_kr_"},
      {internal::sql::kScanHistoryOfProject, "idx_scans_project"},
      {internal::sql::kCachedScrape, "sqlite_autoindex_scrape_cache"},
      // The (store, language) and (keyword, language) reads of the other keyword-result
      // queries.
      {"SELECT COUNT(*) FROM keyword_results WHERE store = ?1 AND language = ?2",
       "idx_kr_store_lang"},
      {"SELECT opportunity_score FROM keyword_results WHERE translated_keyword = ?1 "
       "AND language = ?2",
       "idx_kr_keyword_lang"},
  };
  for (const auto& c : cases) {
    std::string plan;
    for (const auto& r : rows(raw(), "EXPLAIN QUERY PLAN " + std::string(c.sql))) {
      plan += r[3] + "\n";
    }
    EXPECT_THAT(plan, HasSubstr(std::string(c.index))) << c.sql << "\n" << plan;
    EXPECT_THAT(plan, Not(HasSubstr("SCAN kr\n"))) << c.sql << "\n" << plan;
    EXPECT_THAT(plan, Not(HasSubstr("SCAN keyword_results\n"))) << c.sql << "\n" << plan;
  }
}

// ---- the file itself -------------------------------------------------------------------

int mode_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// kavrel.db and the -wal and -shm files beside it while it is open.
std::string modes(const std::filesystem::path& dir) {
  std::string out;
  for (const char* name : {"kavrel.db", "kavrel.db-wal", "kavrel.db-shm"}) {
    out += fmt::format("{} {:o}\n", name, mode_of(dir / name));
  }
  return out;
}

constexpr std::string_view kPrivate = "kavrel.db 600\nkavrel.db-wal 600\nkavrel.db-shm 600\n";

// The research is the user's alone: a new file and the files SQLite adds beside it are
// readable and writable by the owner only, whatever the process's umask.
TEST(DatabaseFile, NewFilesAreTheOwnersAlone) {
  test::TempDir dir("kavrel-db-");
  const mode_t old_mask = ::umask(0);
  auto db = Database::init(dir.path());
  ::umask(old_mask);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->create_project("p", ""));
  EXPECT_EQ(modes(dir.path()), kPrivate);
}

// Files written by an earlier version for everyone to read are tightened when they are
// opened; the data stays.
TEST(DatabaseFile, LooserFilesAreTightenedAtOpen) {
  test::TempDir dir("kavrel-db-");
  {
    auto db = Database::init(dir.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->create_project("kept", ""));
  }
  // A second connection keeps the -wal and -shm files while the database reopens.
  Connection other = open_raw(dir / "kavrel.db");
  EXPECT_EQ(scalar(other, "SELECT name FROM projects"), "kept");
  for (const char* name : {"kavrel.db", "kavrel.db-wal", "kavrel.db-shm"}) {
    ASSERT_EQ(::chmod((dir / name).c_str(), 0664), 0) << name;
  }
  auto db = Database::init(dir.path());
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ(modes(dir.path()), kPrivate);
  EXPECT_EQ(db->get_projects().value().front().name, "kept");
}

// A working folder of the test's own for the guard's lifetime.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// A data folder such as a HOME of "file:home?mode=memory&" gives is a plain (relative) file
// name, not an SQLite URI: read as one, it would open an in-memory database whose writes
// answer success and vanish.
TEST(DatabaseFile, PathThatLooksLikeAnSqliteUriIsAFileName) {
  test::TempDir dir("kavrel-db-");
  InFolder here(dir.path());
  const std::filesystem::path data = "file:home?mode=memory&/data";
  {
    auto db = Database::init(data);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->create_project("kept", ""));
  }
  auto db = Database::init(data);
  ASSERT_TRUE(db) << db.error().message;
  auto projects = db->get_projects();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->front().name, "kept");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir / "file:home?mode=memory&" / "data" / "kavrel.db"));
  EXPECT_EQ(mode_of(dir / "file:home?mode=memory&" / "data" / "kavrel.db"), 0600);
}

// ---- files that cannot be used --------------------------------------------------------

TEST(BadFiles, NotADatabaseIsReportedAndLeftAsItWas) {
  test::TempDir dir("kavrel-db-");
  const std::string junk(4096, 'x');
  test::write_file(dir / "kavrel.db", junk);
  auto db = Database::init(dir.path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, "file is not a database");
  EXPECT_EQ(test::read_file(dir / "kavrel.db"), junk);
}

TEST(BadFiles, DataFolderThatIsAFileCannotBeOpened) {
  test::TempDir dir("kavrel-db-");
  test::write_file(dir / "data", "not a folder");
  auto db = Database::init(dir / "data");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, "unable to open database file");
}

// A data folder holding one project, "kept", closed again.
void make_folder_with_one_project(const std::filesystem::path& data) {
  auto db = Database::init(data);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->create_project("kept", ""));
}

// A read-only file in a folder the user can write: the file opens, reads work and every
// write fails with SQLite's read-only error, leaving the stored rows as they were.
TEST(BadFiles, ReadOnlyFileServesReadsAndRefusesWrites) {
  test::TempDir dir("kavrel-db-");
  const auto data = dir / "data";
  ASSERT_NO_FATAL_FAILURE(make_folder_with_one_project(data));
  chmod(dir.path().c_str(), 0755);
  chmod(data.c_str(), 0777);
  chmod((data / "kavrel.db").c_str(), 0444);

  ChildProcess child("readonly", data.string());
  EXPECT_EQ(child.read_line(), "init: ok");
  EXPECT_EQ(child.read_line(), "read: 1");
  EXPECT_EQ(child.read_line(),
            "write: attempt to write a readonly database (" + data.string() + " is read-only)");
  EXPECT_EQ(child.finish(), 0);

  chmod((data / "kavrel.db").c_str(), 0644);
  Connection conn = open_raw(data / "kavrel.db");
  EXPECT_EQ(scalar(conn, "SELECT group_concat(name) FROM projects"), "kept");
}

// A read-only file in a read-only folder, or one that still needs migrating: init fails
// with the read-only error and changes nothing.
TEST(BadFiles, ReadOnlyFileThatNeedsWritesFailsInit) {
  test::TempDir dir("kavrel-db-");
  const auto data = dir / "data";
  std::filesystem::create_directories(data);
  build_from_fixture(data, "version27.sql");
  chmod(dir.path().c_str(), 0755);
  chmod((data / "kavrel.db").c_str(), 0444);
  chmod(data.c_str(), 0555);

  ChildProcess child("readonly", data.string());
  EXPECT_EQ(child.read_line(),
            "init: attempt to write a readonly database (" + data.string() + " is read-only)");
  EXPECT_EQ(child.finish(), 0);

  chmod(data.c_str(), 0755);
  chmod((data / "kavrel.db").c_str(), 0644);
  Connection conn = open_raw(data / "kavrel.db");
  EXPECT_EQ(versions(conn), one_to(27));
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM competitor_apps"), "3");
}

// A data folder on a read-only mount (the WAL files cannot be made there): reads work, a
// write fails with the read-only error naming the folder.
TEST(BadFiles, ReadOnlyMountServesReadsAndNamesTheFolderOnWrites) {
  test::TempDir dir("kavrel-db-");
  const auto data = dir / "data";
  ASSERT_NO_FATAL_FAILURE(make_folder_with_one_project(data));
  ASSERT_FALSE(std::filesystem::exists(data / "kavrel.db-shm"));

  ChildProcess child("readonly-mount", data.string());
  const std::string first = child.read_line();
  if (first.starts_with("skip: ")) {
    EXPECT_EQ(child.finish(), 0);
    GTEST_SKIP() << first;
  }
  EXPECT_EQ(first, "init: ok");
  EXPECT_EQ(child.read_line(), "read: 1");
  EXPECT_EQ(child.read_line(),
            "write: attempt to write a readonly database (" + data.string() + " is read-only)");
  EXPECT_EQ(child.finish(), 0);

  Connection conn = open_raw(data / "kavrel.db");
  EXPECT_EQ(scalar(conn, "SELECT group_concat(name) FROM projects"), "kept");
}

// The one slow test: another process holds the write lock for longer than the busy
// timeout. Opening still works (it needs no write); a write waits about five seconds and
// fails with "database is locked", storing nothing; once the other process commits, its
// row is there and writing works again.
TEST(BadFiles, WriteLockHeldByAnotherProcess) {
  test::TempDir dir("kavrel-db-");
  ASSERT_TRUE(Database::init(dir.path()));

  ChildProcess child("hold-write-lock", (dir / "kavrel.db").string());
  ASSERT_EQ(child.read_line(), "locked");

  auto db = Database::init(dir.path());
  ASSERT_TRUE(db) << db.error().message;
  auto blocked = db->create_project("mine", "");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "database is locked");
  EXPECT_TRUE(blocked.error().is_busy());

  EXPECT_EQ(child.finish(), 0);
  ASSERT_TRUE(db->create_project("mine", ""));
  auto projects = db->get_projects();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 2u);
  EXPECT_EQ((*projects)[0].name, "written by the other process");
  EXPECT_EQ((*projects)[1].name, "mine");
}

}  // namespace
}  // namespace kavrel::db::testing
