// The commands over the stored records: scan history and analytics, projects, favourites,
// the cache and the data backup, and store listings. Each is synchronous, takes the
// database, makes one database call and answers its rows as compact JSON (records in field
// order, absent optionals as null); a database error is answered with its message as is.
//
// Listings carry their slides' images apart (image_assets/): the load commands put the
// images back inline, the save command moves inline images out again, and
// cmd_get_listing_siblings answers the stored form with its "asset:" references.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/routes.h"
#include "json/json.h"

namespace kavrel::commands {

// Defaults of the optional limits.
inline constexpr std::uint32_t kDefaultTopMoversLimit = 10;
inline constexpr std::uint32_t kDefaultProjectKeywordsLimit = 20;
inline constexpr std::uint32_t kDefaultKeywordsWithScoresLimit = 50;
inline constexpr std::string_view kDefaultListingLanguage = "en";

// A scan's stored seed text as cmd_get_scan_meta lists it: empty text, no keywords;
// otherwise every piece between commas, White_Space trimmed, empty pieces kept.
std::vector<std::string> split_seed_keywords(std::string_view seeds);

// Scan history and analytics
CommandResult cmd_get_scan_history(CommandContext& c);
CommandResult cmd_get_detailed_scan(CommandContext& c);
CommandResult cmd_get_scan_meta(CommandContext& c);
CommandResult cmd_delete_scan(CommandContext& c);
CommandResult cmd_get_all_scans_brief(CommandContext& c);
CommandResult cmd_get_rank_history(CommandContext& c);
CommandResult cmd_get_rank_changes_for_scan(CommandContext& c);
CommandResult cmd_get_keyword_trend(CommandContext& c);
CommandResult cmd_get_top_movers(CommandContext& c);
CommandResult cmd_get_analytics(CommandContext& c);
CommandResult cmd_get_review_insights(CommandContext& c);
CommandResult cmd_get_competitor_apps(CommandContext& c);
CommandResult cmd_get_project_competitors(CommandContext& c);
CommandResult cmd_get_competitors_without_description(CommandContext& c);

// Projects, favourites and data
CommandResult cmd_create_project(CommandContext& c);
CommandResult cmd_update_project(CommandContext& c);
CommandResult cmd_delete_project(CommandContext& c);
CommandResult cmd_get_projects(CommandContext& c);
CommandResult cmd_get_project_keywords(CommandContext& c);
CommandResult cmd_get_project_keywords_with_scores(CommandContext& c);
CommandResult cmd_add_favorite(CommandContext& c);
CommandResult cmd_get_favorites(CommandContext& c);
CommandResult cmd_delete_favorite(CommandContext& c);
CommandResult cmd_cache_size(CommandContext& c);
CommandResult cmd_clear_cache(CommandContext& c);
CommandResult cmd_export_all_data(CommandContext& c);
CommandResult cmd_import_data(CommandContext& c);

// Listing records
CommandResult cmd_get_listing(CommandContext& c);
CommandResult cmd_get_listing_by_id(CommandContext& c);
CommandResult cmd_get_project_listings(CommandContext& c);
CommandResult cmd_get_all_listings(CommandContext& c);
CommandResult cmd_save_listing(CommandContext& c);
CommandResult cmd_delete_listing(CommandContext& c);
CommandResult cmd_get_listing_siblings(CommandContext& c);
CommandResult cmd_update_group_app_url(CommandContext& c);

// The record decoders of cmd_add_favorite's "fav" (a db::FavoriteEntry) and
// cmd_save_listing's "listing" (a db::StoreListing), for the routing table.
std::expected<std::any, std::string> decode_favorite_entry(
    const json::Json& value, const std::vector<RepeatedKey>& repeated);
std::expected<std::any, std::string> decode_store_listing(const json::Json& value,
                                                          const std::vector<RepeatedKey>& repeated);

}  // namespace kavrel::commands
