// Import of an export document: adds the projects, scans, keyword results and favourites
// that the database does not hold yet and skips the rest.
#pragma once

#include <cstdint>

namespace kavrel::db {

// What one import added. Projects are created but not counted.
struct ImportCounts {
  std::uint32_t scans = 0;
  std::uint32_t keyword_results = 0;
  std::uint32_t favorites = 0;

  bool operator==(const ImportCounts&) const = default;
};

}  // namespace kavrel::db
