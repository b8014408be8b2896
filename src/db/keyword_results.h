// The score of one keyword in one store and language within one scan, and its JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

// Field order is the key order of the record's JSON object.
struct KeywordResult {
  std::string language;
  std::string english_keyword;
  std::string translated_keyword;
  std::uint8_t opportunity_score = 0;
  std::string score_label;
  std::vector<std::string> top_app_titles;
  // Store address of each top app as far as known; an element is absent where the store
  // gave none.
  std::optional<std::vector<std::optional<std::string>>> top_app_urls;
  std::string store;  // "Google Play" or "App Store"
  std::optional<double> avg_rating;
  std::optional<std::uint64_t> rating_count;
  std::optional<std::string> download_count;
  std::optional<std::string> developer;
  std::optional<std::string> category;
  std::optional<double> volume_score;
  std::optional<double> difficulty_score;

  bool operator==(const KeywordResult&) const = default;
};

}  // namespace kavrel::db

template <>
struct kavrel::json::Record<kavrel::db::KeywordResult> {
  using T = kavrel::db::KeywordResult;
  static constexpr std::string_view name = "KeywordResult";
  static constexpr auto fields = std::make_tuple(
      field("language", &T::language), field("english_keyword", &T::english_keyword),
      field("translated_keyword", &T::translated_keyword),
      field("opportunity_score", &T::opportunity_score), field("score_label", &T::score_label),
      field("top_app_titles", &T::top_app_titles),
      field("top_app_urls", &T::top_app_urls).skip_if_none(), field("store", &T::store),
      field("avg_rating", &T::avg_rating).skip_if_none(),
      field("rating_count", &T::rating_count).skip_if_none(),
      field("download_count", &T::download_count).skip_if_none(),
      field("developer", &T::developer).skip_if_none(),
      field("category", &T::category).skip_if_none(),
      field("volume_score", &T::volume_score).skip_if_none(),
      field("difficulty_score", &T::difficulty_score).skip_if_none());
};

namespace kavrel::db {

// The record as a field-ordered object. Absent optionals are left out (never null);
// `top_app_titles` is always present; a non-finite real is written as null.
json::OrderedJson keyword_result_to_ordered_json(const KeywordResult& result);

// Compact JSON text of one result (the "scan-result" event and the command results).
std::string keyword_result_to_json(const KeywordResult& result);
// Compact JSON array text of a list of results.
std::string keyword_results_to_json(const std::vector<KeywordResult>& results);
// Indented JSON text (two spaces, field order) of one result.
std::string keyword_result_to_pretty_json(const KeywordResult& result);

// The same keys, values and omissions as a generic value, whose keys print in ascending
// byte order (the command line's scan output). One result, and a list as an array.
json::Json keyword_result_to_json_value(const KeywordResult& result);
json::Json keyword_result_to_json_value(const std::vector<KeywordResult>& results);

}  // namespace kavrel::db
