// Helpers of the database module's own tests, on top of the shared database fixtures: the
// schema described as text, and scans with a chosen idea.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/db/db_fixtures.h"

namespace kavrel::db::testing {

// The schema as one line per table column, index and foreign key, from PRAGMA queries;
// two files with the same text have the same tables, columns, defaults, keys and indexes.
std::string describe_schema(Connection& conn);

class DbTest : public DbFixture {
 protected:
  std::uint64_t make_scan(std::optional<std::uint64_t> project = std::nullopt,
                          const std::string& idea = "habit tracker");
};

}  // namespace kavrel::db::testing
