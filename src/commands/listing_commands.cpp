// Store listing records: load (images put back inline), list, save (inline images moved out
// to the listing's asset map), delete, and the listing group's siblings and app address.
#include <string>
#include <utility>
#include <vector>

#include "commands/args.h"
#include "commands/db_reply.h"
#include "commands/record_commands.h"
#include "db/database.h"
#include "image_assets/image_assets.h"
#include "json/json.h"

namespace kavrel::commands {

namespace {

using detail::answer;
using detail::answer_bool;
using detail::answer_number;

// The listing as the front end works with it: images inline in its slides. The asset map
// goes along unchanged (the save hands it back).
std::expected<void, std::string> restore_images(db::StoreListing& listing) {
  auto resolved =
      image_assets::resolve_image_assets(listing.screenshots_json, listing.image_assets);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  listing.screenshots_json = std::move(*resolved);
  return {};
}

CommandResult answer_listing(db::Result<db::StoreListing> listing) {
  if (!listing) return std::unexpected(std::move(listing.error().message));
  if (auto restored = restore_images(*listing); !restored) {
    return std::unexpected(std::move(restored.error()));
  }
  return db::store_listing_to_json(*listing);
}

}  // namespace

std::expected<std::any, std::string> decode_store_listing(
    const json::Json& value, const std::vector<RepeatedKey>& repeated) {
  return decode_record<db::StoreListing>(value, repeated);
}

CommandResult cmd_get_listing(CommandContext& c) {
  const auto project_id = c.take<std::uint64_t>("projectId");
  const auto store = c.take<std::string>("store");
  const auto language = c.take<std::optional<std::string>>("language");
  return answer_listing(c.db().get_or_create_listing(
      project_id, store, language ? std::string_view(*language) : kDefaultListingLanguage));
}

CommandResult cmd_get_listing_by_id(CommandContext& c) {
  return answer_listing(c.db().get_listing_by_id(c.take<std::uint64_t>("id")));
}

CommandResult cmd_get_project_listings(CommandContext& c) {
  auto listings = c.db().get_project_listings(c.take<std::uint64_t>("projectId"));
  if (!listings) return std::unexpected(std::move(listings.error().message));
  // The first listing whose images can't be restored fails the whole list.
  for (auto& listing : *listings) {
    if (auto restored = restore_images(listing); !restored) {
      return std::unexpected(std::move(restored.error()));
    }
  }
  return db::store_listings_to_json(*listings);
}

CommandResult cmd_get_all_listings(CommandContext& c) {
  return answer(c.db().get_all_listings_summary(),
                [](const auto& summaries) { return db::listing_summaries_to_json(summaries); });
}

CommandResult cmd_save_listing(CommandContext& c) {
  auto listing = c.take<db::StoreListing>("listing");
  // Everything that can fail on the slides fails before the row is touched.
  auto stored = image_assets::prepare_for_storage(listing.screenshots_json, listing.image_assets);
  if (!stored) return std::unexpected(std::move(stored.error()));
  listing.screenshots_json = std::move(stored->slides);
  listing.image_assets = std::move(stored->assets);
  return answer(c.db().save_listing(listing));
}

CommandResult cmd_delete_listing(CommandContext& c) {
  return answer_bool(c.db().delete_listing(c.take<std::uint64_t>("id")));
}

CommandResult cmd_get_listing_siblings(CommandContext& c) {
  return answer(c.db().get_listing_siblings(c.take<std::uint64_t>("listingGroupId")),
                [](const auto& listings) { return db::store_listings_to_json(listings); });
}

CommandResult cmd_update_group_app_url(CommandContext& c) {
  const auto group_id = c.take<std::uint64_t>("listingGroupId");
  const auto app_url = c.take<std::string>("appUrl");
  return answer_number(c.db().update_group_app_url(group_id, app_url));
}

}  // namespace kavrel::commands
