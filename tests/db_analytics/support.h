// The analytics tests' fixture, on top of the shared database fixtures: scans with chosen
// timestamps and their results, and the store names the tests use.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/db/db_fixtures.h"

namespace kavrel::db::analytics_testing {

using db::testing::exec;
using db::testing::rows;
using db::testing::scalar;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

inline constexpr const char* kGp = "Google Play";
inline constexpr const char* kAs = "App Store";

class DbFixture : public db::testing::DbFixture {
 protected:
  // A scan of the project (the default project when none) with the given timestamp
  // (SQLite's "YYYY-MM-DD HH:MM:SS"; the current time when empty).
  std::uint64_t make_scan(std::optional<std::uint64_t> project = std::nullopt,
                          const std::string& timestamp = "");
  // A result with only the required fields; english keyword = translated keyword.
  void add_result(std::uint64_t scan, const std::string& keyword, const std::string& language,
                  const std::string& store, std::uint8_t score);
};

}  // namespace kavrel::db::analytics_testing
