// A fresh database per test, a second plain connection for looking at rows and planting
// ones the methods would never write, and builders for scans with chosen timestamps and
// their results.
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

namespace kavrel::db::analytics_testing {

// Rows of a query, each column rendered as text ("NULL" for NULL); a failure fails the test.
std::vector<std::vector<std::string>> rows(Connection& conn, std::string_view sql);
std::string scalar(Connection& conn, std::string_view sql);
void exec(Connection& conn, std::string_view sql);

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  Database& db() { return *db_; }
  Connection& raw() { return *raw_; }

  std::uint64_t make_project(const std::string& name = "Research");
  // A scan of the project (the default project when none) with the given timestamp
  // (SQLite's "YYYY-MM-DD HH:MM:SS"; the current time when empty).
  std::uint64_t make_scan(std::optional<std::uint64_t> project = std::nullopt,
                          const std::string& timestamp = "");
  // A result with only the required fields; english keyword = translated keyword.
  void add_result(std::uint64_t scan, const std::string& keyword, const std::string& language,
                  const std::string& store, std::uint8_t score);

  test::TempDir dir_{"kavrel-dban-"};
  std::optional<Database> db_;
  std::optional<Connection> raw_;
};

}  // namespace kavrel::db::analytics_testing
