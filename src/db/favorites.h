// Favourites: keywords the user saved, with the score, store and scan they came from and a
// note. They belong to no project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

// Field order is the key order of the record's JSON object; an absent optional is null.
struct FavoriteEntry {
  std::uint64_t id = 0;
  std::string keyword;
  std::string language;
  std::optional<std::uint32_t> score;
  std::optional<std::string> score_label;
  std::optional<std::string> store;
  // No foreign key: the scan may be gone.
  std::optional<std::uint64_t> source_scan_id;
  std::string notes;  // empty when none
  std::string created_at;

  bool operator==(const FavoriteEntry&) const = default;
};

}  // namespace kavrel::db

// Reading: id, keyword, language, notes and created_at are required (saving ignores id and
// created_at, but the front end always sends them); the optionals may be missing or null.
template <>
struct kavrel::json::Record<kavrel::db::FavoriteEntry> {
  using T = kavrel::db::FavoriteEntry;
  static constexpr std::string_view name = "FavoriteEntry";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("keyword", &T::keyword), field("language", &T::language),
      field("score", &T::score), field("score_label", &T::score_label), field("store", &T::store),
      field("source_scan_id", &T::source_scan_id), field("notes", &T::notes),
      field("created_at", &T::created_at));
};

namespace kavrel::db {

// Reads an entry from a parsed value (the add-favourite command's `fav` argument).
std::expected<FavoriteEntry, std::string> favorite_entry_from_json(const json::Json& value);

// Compact JSON of one entry and of a list (the favourites command's answer).
std::string favorite_entry_to_json(const FavoriteEntry& entry);
std::string favorite_entries_to_json(const std::vector<FavoriteEntry>& entries);

}  // namespace kavrel::db
