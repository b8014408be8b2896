// AI listing commands: a complete new listing written by the AI model and stored
// (cmd_create_listing_with_ai), texts for the listing editor without storing anything
// (cmd_generate_listing), and a new language for an app localised from one of its listings
// (cmd_expand_to_market_quick).
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"
#include "commands/routes.h"
#include "db/database.h"
#include "json/json.h"
#include "json/record.h"

namespace kavrel::commands {

// The "request" of cmd_create_listing_with_ai.
struct CreateListingRequest {
  std::string app_name;  // the brand; may be empty
  std::string app_idea;  // what the app does; may be empty
  std::string app_url;
  std::string store;  // "app_store" or "google_play"
  std::string language;
  std::uint64_t project_id = 0;             // 0: no project
  std::uint64_t screenshot_project_id = 0;  // 0: no screenshot project
};

// The "request" of cmd_generate_listing.
struct ListingRequest {
  std::vector<std::string> keywords;
  std::string language;
  std::string tone;   // "professional", "casual" or "playful"
  std::string store;  // "app_store", "google_play", or empty
  std::string app_name;
  std::string app_info;
  std::string field;  // the field the editor regenerates; empty for a whole listing
};

// The refusal of an expansion into a language the app's group already has: the code in
// full Unicode upper case.
std::string language_taken_message(std::string_view language);

// The line the slide headlines are rewritten around at creation: the generated listing's
// `subtitle` when it has that member, else its `short_description`; when the chosen member
// is not a non-empty text, the keywords joined with ", ".
std::string creation_headline_context(const json::Json& generated,
                                      const std::vector<std::string>& keywords);

// The listing cmd_create_listing_with_ai stores, from the request, the generated listing
// object (members that are absent or not texts count as absent), the project keywords and
// the prepared slides with their asset map. Group 0: it starts a group of its own.
db::StoreListing created_listing(const CreateListingRequest& request, const json::Json& generated,
                                 const std::vector<std::string>& keywords, std::string slides,
                                 std::string assets);

// The slides with the texts of their text elements translated into `language` through
// ai::translate_screenshot_texts; on any trouble (not an array, nothing to translate, a
// failed request, a failed write) the slides as given. Other keys pass through unchanged;
// a changed document comes back compact with its keys in byte order.
std::string translate_slide_contents(std::string_view slides_json, std::string_view language,
                                     const ai::AIConfig& config, db::Database& database);

CommandResult cmd_create_listing_with_ai(CommandContext& context);
CommandResult cmd_generate_listing(CommandContext& context);
CommandResult cmd_expand_to_market_quick(CommandContext& context);

// The record decoders of the two requests, for the routing table.
std::expected<std::any, std::string> decode_create_listing_request(
    const json::Json& value, const std::vector<RepeatedKey>& repeated);
std::expected<std::any, std::string> decode_listing_request(
    const json::Json& value, const std::vector<RepeatedKey>& repeated);

}  // namespace kavrel::commands

template <>
struct kavrel::json::Record<kavrel::commands::CreateListingRequest> {
  using T = kavrel::commands::CreateListingRequest;
  static constexpr std::string_view name = "CreateListingRequest";
  static constexpr auto fields = std::make_tuple(
      field("app_name", &T::app_name).defaulted(), field("app_idea", &T::app_idea).defaulted(),
      field("app_url", &T::app_url), field("store", &T::store), field("language", &T::language),
      field("project_id", &T::project_id),
      field("screenshot_project_id", &T::screenshot_project_id));
};

template <>
struct kavrel::json::Record<kavrel::commands::ListingRequest> {
  using T = kavrel::commands::ListingRequest;
  static constexpr std::string_view name = "ListingRequest";
  static constexpr auto fields = std::make_tuple(
      field("keywords", &T::keywords), field("language", &T::language), field("tone", &T::tone),
      field("store", &T::store).defaulted(), field("app_name", &T::app_name).defaulted(),
      field("app_info", &T::app_info).defaulted(), field("field", &T::field).defaulted());
};
