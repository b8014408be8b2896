// A stored review of a competitor app, as the scan reads it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::db {

// Reviews rated at most this are the ones a scan summarises into review insights.
inline constexpr int kLowStarMaxRating = 3;

// No JSON form: only the scan reads it.
struct CompetitorReview {
  std::string app_id;
  std::string store;  // "App Store" or "Google Play"
  // Star rating as the store gave it; App Store feeds are not checked to stay within 1 to 5.
  std::uint8_t rating = 0;
  std::string review_text;
  std::optional<std::string> author;

  bool operator==(const CompetitorReview&) const = default;
};

}  // namespace kavrel::db
