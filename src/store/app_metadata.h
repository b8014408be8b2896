// The figures a store's search result shows about one app. Produced by the store readers,
// kept in search-cache entries, copied into keyword results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::store {

// Field order is the order of the array form read back from cache entries.
struct AppMetadata {
  std::optional<double> avg_rating;
  std::optional<std::uint64_t> rating_count;
  std::optional<std::string> download_count;
  std::optional<std::string> developer;
  std::optional<std::string> category;
  std::optional<std::string> app_id;
  std::optional<std::string> store_url;

  bool operator==(const AppMetadata&) const = default;
};

}  // namespace kavrel::store
