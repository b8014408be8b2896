// Shared pieces of the listing, favourite and backup tests: a fresh database per test, a
// second plain connection for looking at rows and planting ones the methods would never
// write, and small record builders.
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

namespace kavrel::db::listings_testing {

// Rows of a query, each column rendered as text ("NULL" for NULL); a failure fails the test.
std::vector<std::vector<std::string>> rows(Connection& conn, std::string_view sql);
std::string scalar(Connection& conn, std::string_view sql);
void exec(Connection& conn, std::string_view sql);

// A migrated database in its own folder, with a raw connection beside it.
class TestDb {
 public:
  TestDb();
  Database& db() { return *db_; }
  Connection& raw() { return *raw_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  test::TempDir dir_{"kavrel-dbl-"};
  std::optional<Database> db_;
  std::optional<Connection> raw_;
};

class DbTest : public ::testing::Test {
 protected:
  Database& db() { return main_.db(); }
  Connection& raw() { return main_.raw(); }

  TestDb main_;
};

// A listing with every text field set to something recognisable.
StoreListing sample_listing(std::string store = "app_store", std::string language = "en");

}  // namespace kavrel::db::listings_testing
