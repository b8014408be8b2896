// Shared pieces of the database tests: a fresh database in a temporary folder, a second
// raw connection for looking at and editing rows directly, and a few row builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/temp_dir.h"

namespace kavrel::db::testing {

// Opens a plain connection to a database file (no migrations, foreign keys off), for
// building fixtures and inspecting what the Database stored.
Connection open_raw(const std::filesystem::path& file);

// Runs one statement and returns its rows, each as its columns rendered as text
// ("NULL" for a NULL); a failure fails the test.
std::vector<std::vector<std::string>> rows(Connection& conn, std::string_view sql);
// The single value of a one-row, one-column query as text.
std::string scalar(Connection& conn, std::string_view sql);
void exec(Connection& conn, std::string_view sql);

// The schema as one line per table column, index and foreign key, from PRAGMA queries;
// two files with the same text have the same tables, columns, defaults, keys and indexes.
std::string describe_schema(Connection& conn);

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::filesystem::path file() const { return dir_.path() / "kavrel.db"; }
  Connection& raw() { return *raw_; }

  // A project, for scans that belong to one.
  std::uint64_t make_project(const std::string& name = "Research");
  std::uint64_t make_scan(std::optional<std::uint64_t> project = std::nullopt,
                          const std::string& idea = "habit tracker");

  test::TempDir dir_{"kavrel-db-"};
  std::optional<Database> db_;
  std::optional<Connection> raw_;
};

// A result with every optional absent.
KeywordResult bare_result(std::string keyword, std::string language, std::string store,
                          std::uint8_t score);

}  // namespace kavrel::db::testing
