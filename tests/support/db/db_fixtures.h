// Database test helpers shared by every test folder that works on the database: a migrated
// database in a temporary folder, a second plain connection to the same file for looking at
// rows and planting ones the methods would never write, and a bare result builder.
// Built as its own library (it needs the database module), linked only to those binaries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "support/temp_dir.h"

namespace kavrel::db::testing {

// Opens a plain connection to a database file (no migrations, foreign keys off), for
// building fixtures and inspecting what the Database stored; a failure fails the test.
Connection open_raw(const std::filesystem::path& file);

// Runs one statement and returns its rows, each as its columns rendered as text
// ("NULL" for a NULL); a failure fails the test.
std::vector<std::vector<std::string>> rows(Connection& conn, std::string_view sql);
// The single value of a one-row, one-column query as text.
std::string scalar(Connection& conn, std::string_view sql);
void exec(Connection& conn, std::string_view sql);

// A migrated database in a folder of its own, with a plain connection beside it. The file
// is a copy of one migrated once per test process: copying is much quicker than running
// every migration (each commits on its own) again. A failure to open fails the test and
// leaves ready() false.
class TestDb {
 public:
  TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  bool ready() const { return db_.has_value() && raw_.has_value(); }
  Database& db() { return *db_; }
  Connection& raw() { return *raw_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path file() const { return dir_.path() / kDatabaseFileName; }

 private:
  test::TempDir dir_{"kavrel-db-"};
  std::optional<Database> db_;
  std::optional<Connection> raw_;
};

// A fresh TestDb per test; the test stops when it did not open.
class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test_db_.ready()); }

  Database& db() { return test_db_.db(); }
  Connection& raw() { return test_db_.raw(); }
  std::filesystem::path file() const { return test_db_.file(); }

  // A project, for scans that belong to one.
  std::uint64_t make_project(const std::string& name = "Research");

  TestDb test_db_;
};

// A result with every optional absent; english keyword = translated keyword, and the
// label of the score's band.
KeywordResult bare_result(std::string keyword, std::string language, std::string store,
                          std::uint8_t score);

}  // namespace kavrel::db::testing
