// The dashboard's figures over the stored keyword results, and their JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

// Opportunity scores from this value on count as high, from kScoreMediumMin up to it as medium,
// below kScoreMediumMin as low.
inline constexpr int kScoreHighMin = 70;
inline constexpr int kScoreMediumMin = 40;

struct TopKeyword {
  std::string keyword;  // translated keyword
  double avg_score = 0;
  std::uint32_t count = 0;  // results of the keyword

  bool operator==(const TopKeyword&) const = default;
};

struct LanguageCount {
  std::string language;
  std::uint32_t count = 0;

  bool operator==(const LanguageCount&) const = default;
};

struct Analytics {
  std::uint32_t total_scans = 0;  // of the project when one is given; the language plays no part
  std::uint32_t total_keywords = 0;
  double avg_score = 0;                      // 0 without results
  std::vector<TopKeyword> top_keywords;      // the ten best averages, highest first
  std::vector<LanguageCount> language_dist;  // largest count first
  std::uint32_t score_high = 0;
  std::uint32_t score_medium = 0;
  std::uint32_t score_low = 0;

  bool operator==(const Analytics&) const = default;
};

}  // namespace kavrel::db

template <>
struct kavrel::json::Record<kavrel::db::TopKeyword> {
  using T = kavrel::db::TopKeyword;
  static constexpr std::string_view name = "TopKeyword";
  static constexpr auto fields = std::make_tuple(
      field("keyword", &T::keyword), field("avg_score", &T::avg_score), field("count", &T::count));
};

template <>
struct kavrel::json::Record<kavrel::db::LanguageCount> {
  using T = kavrel::db::LanguageCount;
  static constexpr std::string_view name = "LanguageCount";
  static constexpr auto fields =
      std::make_tuple(field("language", &T::language), field("count", &T::count));
};

template <>
struct kavrel::json::Record<kavrel::db::Analytics> {
  using T = kavrel::db::Analytics;
  static constexpr std::string_view name = "Analytics";
  static constexpr auto fields = std::make_tuple(
      field("total_scans", &T::total_scans), field("total_keywords", &T::total_keywords),
      field("avg_score", &T::avg_score), field("top_keywords", &T::top_keywords),
      field("language_dist", &T::language_dist), field("score_high", &T::score_high),
      field("score_medium", &T::score_medium), field("score_low", &T::score_low));
};

namespace kavrel::db {

// The record as a field-ordered object; averages are written in their shortest round-trip
// form, a non-finite one as null.
inline json::OrderedJson to_json(const Analytics& analytics) { return json::to_json(analytics); }

}  // namespace kavrel::db
