// Store listings: one app's texts, screenshot data and keyword targets in one store and one
// language, the short overview form, and their JSON forms. The listings of one app in several
// languages share `listing_group_id`, the id of the listing that started the group.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

// Field order is the member order of the compact and indented forms and the element order of
// the array form. Every field is required; "no value" is the empty text.
struct StoreListing {
  std::uint64_t id = 0;
  std::uint64_t project_id = 0;
  std::string store;  // "app_store" or "google_play"
  std::string language;
  std::string brand_name;
  std::string app_name;
  std::string description;
  std::string subtitle;
  std::string keywords;
  std::string promotional_text;
  std::string whats_new;
  std::string short_description;
  // The three JSON-holding fields are plain text here: written as JSON strings, never parsed.
  std::string screenshots_json;  // array text, "[]" when none
  std::string image_assets;      // object text, "{}" when empty
  std::string feature_graphic;
  std::string preview_video_url;
  std::string app_url;
  std::uint64_t screenshot_project_id = 0;  // 0: none linked
  std::string target_keywords;              // array text, "[]" when none
  std::uint64_t listing_group_id = 0;
  std::string created_at;
  std::string updated_at;

  bool operator==(const StoreListing&) const = default;
};

// What create_listing_unless_language_taken did: `created` true and the stored listing, or
// `created` false and the group's listing that already has the language.
struct GroupInsert {
  bool created = false;
  StoreListing listing;
};

// The listings overview: ten short columns, without the long texts and JSON columns.
struct ListingSummary {
  std::uint64_t id = 0;
  std::uint64_t project_id = 0;
  std::string store;
  std::string language;
  std::string app_name;
  std::string description;
  std::string app_url;
  std::uint64_t screenshot_project_id = 0;
  std::string created_at;
  std::string updated_at;

  bool operator==(const ListingSummary&) const = default;
};

}  // namespace kavrel::db

template <>
struct kavrel::json::Record<kavrel::db::StoreListing> {
  using T = kavrel::db::StoreListing;
  static constexpr std::string_view name = "StoreListing";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("project_id", &T::project_id), field("store", &T::store),
      field("language", &T::language), field("brand_name", &T::brand_name),
      field("app_name", &T::app_name), field("description", &T::description),
      field("subtitle", &T::subtitle), field("keywords", &T::keywords),
      field("promotional_text", &T::promotional_text), field("whats_new", &T::whats_new),
      field("short_description", &T::short_description),
      field("screenshots_json", &T::screenshots_json), field("image_assets", &T::image_assets),
      field("feature_graphic", &T::feature_graphic),
      field("preview_video_url", &T::preview_video_url), field("app_url", &T::app_url),
      field("screenshot_project_id", &T::screenshot_project_id),
      field("target_keywords", &T::target_keywords),
      field("listing_group_id", &T::listing_group_id), field("created_at", &T::created_at),
      field("updated_at", &T::updated_at));
};

template <>
struct kavrel::json::Record<kavrel::db::ListingSummary> {
  using T = kavrel::db::ListingSummary;
  static constexpr std::string_view name = "ListingSummary";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("project_id", &T::project_id), field("store", &T::store),
      field("language", &T::language), field("app_name", &T::app_name),
      field("description", &T::description), field("app_url", &T::app_url),
      field("screenshot_project_id", &T::screenshot_project_id),
      field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};

namespace kavrel::db {

// Reads a listing from a parsed value (the save-listing command's argument): an object whose
// members are visited in ascending key order, then checked for presence in field order; or
// an array of the 22 values in field order. Errors use the record decoding texts.
std::expected<StoreListing, std::string> store_listing_from_json(const json::Json& value);

// Compact JSON, members in field order (to the front end).
std::string store_listing_to_json(const StoreListing& listing);
// Indented JSON (two spaces, field order) of one listing (the command line).
std::string store_listing_to_pretty_json(const StoreListing& listing);
// Lists as arrays of the same element forms.
std::string store_listings_to_json(const std::vector<StoreListing>& listings);
std::string store_listings_to_pretty_json(const std::vector<StoreListing>& listings);

// The listing as a generic object value: its members print in ascending key order.
json::Json store_listing_to_json_value(const StoreListing& listing);

// Removes the member "image_assets" from an object value and hands back its value; nothing
// when the object has no such member (or is not an object).
std::optional<json::Json> strip_image_assets(json::Json& object);

// Compact JSON of an overview line (members in field order) and of a list of them.
std::string listing_summary_to_json(const ListingSummary& summary);
std::string listing_summaries_to_json(const std::vector<ListingSummary>& summaries);

}  // namespace kavrel::db
