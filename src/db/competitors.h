// Records of competitor apps: the competitors of one scan, of a whole project (one entry per
// app), and those still lacking a description; with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

struct CompetitorApp {
  std::string app_id;
  std::string name;
  std::string store;        // "App Store" or "Google Play"
  std::string description;  // empty until fetched
  std::optional<std::string> developer;
  std::optional<double> avg_rating;
  std::optional<std::uint64_t> rating_count;
  std::optional<std::string> download_count;
  std::optional<std::string> category;
  std::optional<std::string> store_url;
  std::string language;  // of the stored description; empty when none was recorded

  bool operator==(const CompetitorApp&) const = default;
};

// A competitor of a project: the fields of CompetitorApp and the scan whose row it carries.
struct ProjectCompetitor : CompetitorApp {
  std::uint64_t scan_id = 0;

  bool operator==(const ProjectCompetitor&) const = default;
};

// A competitor whose description is still missing everywhere.
struct CompetitorStub {
  std::uint64_t scan_id = 0;
  std::string app_id;
  std::string name;
  std::string store;
  std::string language;

  bool operator==(const CompetitorStub&) const = default;
};

}  // namespace kavrel::db

template <>
struct kavrel::json::Record<kavrel::db::CompetitorApp> {
  using T = kavrel::db::CompetitorApp;
  static constexpr std::string_view name = "CompetitorApp";
  static constexpr auto fields = std::make_tuple(
      field("app_id", &T::app_id), field("name", &T::name), field("store", &T::store),
      field("description", &T::description), field("developer", &T::developer),
      field("avg_rating", &T::avg_rating), field("rating_count", &T::rating_count),
      field("download_count", &T::download_count), field("category", &T::category),
      field("store_url", &T::store_url), field("language", &T::language));
};

template <>
struct kavrel::json::Record<kavrel::db::ProjectCompetitor> {
  using T = kavrel::db::ProjectCompetitor;
  static constexpr std::string_view name = "ProjectCompetitor";
  static constexpr auto fields = std::tuple_cat(Record<kavrel::db::CompetitorApp>::fields,
                                                std::make_tuple(field("scan_id", &T::scan_id)));
};

template <>
struct kavrel::json::Record<kavrel::db::CompetitorStub> {
  using T = kavrel::db::CompetitorStub;
  static constexpr std::string_view name = "CompetitorStub";
  static constexpr auto fields = std::make_tuple(
      field("scan_id", &T::scan_id), field("app_id", &T::app_id), field("name", &T::name),
      field("store", &T::store), field("language", &T::language));
};

namespace kavrel::db {

// Field-ordered objects; absent optionals are null, a non-finite rating too. A list is
// `json::to_json(list)`.
inline json::OrderedJson to_json(const CompetitorApp& app) { return json::to_json(app); }
inline json::OrderedJson to_json(const ProjectCompetitor& app) { return json::to_json(app); }
inline json::OrderedJson to_json(const CompetitorStub& stub) { return json::to_json(stub); }

}  // namespace kavrel::db
