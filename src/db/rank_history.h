// Records of keywords followed over time: rank entries, the changes a scan brought, score
// trends and top movers, with their JSON forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

// One stored rank entry of a keyword. A scan records the result's opportunity score as the
// position.
struct RankHistoryPoint {
  std::uint32_t position = 0;
  std::string scanned_at;
  std::uint64_t scan_id = 0;

  bool operator==(const RankHistoryPoint&) const = default;
};

// One rank entry of a scan against the nearest older scan (smaller scan id) that recorded the
// same keyword, language and store.
struct RankChange {
  std::string keyword;
  std::string language;
  std::string store;
  std::uint32_t position = 0;
  std::int32_t delta = 0;  // 0 when no older scan recorded it
  bool is_new = false;     // no older scan recorded it

  bool operator==(const RankChange&) const = default;
};

// The opportunity score of a keyword in one scan and store: a scan that scored the keyword
// in both stores gives two points, which only compare with points of their own store.
struct KeywordTrendPoint {
  std::uint8_t score = 0;
  std::string timestamp;  // the scan's
  std::uint64_t scan_id = 0;
  std::string store;

  bool operator==(const KeywordTrendPoint&) const = default;
};

// A keyword's newest result in one store and language against its result in the scan
// before, in the same store and language (delta 0 is listed too). A keyword scored in one
// scan only is no mover, whatever the number of stores that scan searched.
struct TopMover {
  std::string keyword;  // translated keyword
  std::string language;
  std::uint8_t latest_score = 0;
  std::uint8_t prev_score = 0;
  std::int32_t delta = 0;  // latest_score - prev_score
  std::string store;
  std::uint64_t latest_scan_id = 0;  // the scan of the newest result

  bool operator==(const TopMover&) const = default;
};

}  // namespace kavrel::db

template <>
struct kavrel::json::Record<kavrel::db::RankHistoryPoint> {
  using T = kavrel::db::RankHistoryPoint;
  static constexpr std::string_view name = "RankHistoryPoint";
  static constexpr auto fields =
      std::make_tuple(field("position", &T::position), field("scanned_at", &T::scanned_at),
                      field("scan_id", &T::scan_id));
};

template <>
struct kavrel::json::Record<kavrel::db::RankChange> {
  using T = kavrel::db::RankChange;
  static constexpr std::string_view name = "RankChange";
  static constexpr auto fields = std::make_tuple(
      field("keyword", &T::keyword), field("language", &T::language), field("store", &T::store),
      field("position", &T::position), field("delta", &T::delta), field("is_new", &T::is_new));
};

template <>
struct kavrel::json::Record<kavrel::db::KeywordTrendPoint> {
  using T = kavrel::db::KeywordTrendPoint;
  static constexpr std::string_view name = "KeywordTrendPoint";
  static constexpr auto fields =
      std::make_tuple(field("score", &T::score), field("timestamp", &T::timestamp),
                      field("scan_id", &T::scan_id), field("store", &T::store));
};

template <>
struct kavrel::json::Record<kavrel::db::TopMover> {
  using T = kavrel::db::TopMover;
  static constexpr std::string_view name = "TopMover";
  static constexpr auto fields =
      std::make_tuple(field("keyword", &T::keyword), field("language", &T::language),
                      field("latest_score", &T::latest_score), field("prev_score", &T::prev_score),
                      field("delta", &T::delta), field("store", &T::store),
                      field("latest_scan_id", &T::latest_scan_id));
};

namespace kavrel::db {

// Field-ordered JSON objects with the field names as keys. A list of any of these records
// is `json::to_json(list)`: an array of the same objects.
inline json::OrderedJson to_json(const RankHistoryPoint& point) { return json::to_json(point); }
inline json::OrderedJson to_json(const RankChange& change) { return json::to_json(change); }
inline json::OrderedJson to_json(const KeywordTrendPoint& point) { return json::to_json(point); }
inline json::OrderedJson to_json(const TopMover& mover) { return json::to_json(mover); }

}  // namespace kavrel::db
