// JSON forms of AppMetadata and of search-cache entries.
//
// A cache entry's text is one compact object {"metadata":[...],"titles":[...]}: the
// figures and titles of a store search's top apps, in the store's order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "store/store.h"

template <>
struct kavrel::json::Record<kavrel::store::AppMetadata> {
  using T = kavrel::store::AppMetadata;
  static constexpr std::string_view name = "AppMetadata";
  static constexpr auto fields =
      std::make_tuple(field("avg_rating", &T::avg_rating), field("rating_count", &T::rating_count),
                      field("download_count", &T::download_count),
                      field("developer", &T::developer), field("category", &T::category),
                      field("app_id", &T::app_id), field("store_url", &T::store_url));
};

namespace kavrel::db {

// One record as an object with all seven keys in ascending byte order; absent values
// (and a non-finite rating) are null.
json::Json app_metadata_to_json_value(const store::AppMetadata& metadata);
// A JSON array of such objects.
json::Json app_metadata_list_to_json_value(const std::vector<store::AppMetadata>& list);

// Reads a JSON array of AppMetadata, each element an object (unknown keys ignored, a
// missing key or null is absent) or an array of the seven values in field order. The
// first bad element fails the whole list with a decoding error text.
std::expected<std::vector<store::AppMetadata>, std::string> app_metadata_list_from_json(
    const json::Json& value);

// Reads a JSON array whose elements are all strings.
std::expected<std::vector<std::string>, std::string> string_list_from_json(const json::Json& value);

// A search outcome as stored in, and read back from, the cache.
struct CachedSearch {
  std::vector<std::string> titles;
  std::vector<store::AppMetadata> metadata;

  bool operator==(const CachedSearch&) const = default;
};

// The entry text for a search outcome.
std::string cached_search_to_json(const std::vector<std::string>& titles,
                                  const std::vector<store::AppMetadata>& metadata);

// Reads an entry text tolerantly: text that is not JSON gives two empty lists; an object
// gives its "titles" and "metadata" members, each an empty list when it does not decode;
// any other value is read as the title list (empty when it is not one) with no metadata.
CachedSearch cached_search_from_json(std::string_view text);

}  // namespace kavrel::db
