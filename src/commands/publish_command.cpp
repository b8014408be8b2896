/*
 * Hands a batch of decoded listings to one store publisher and writes its outcome as compact JSON,
 * with an error passing through as plain text.
 */
#include "commands/publish_command.h"

#include <string>
#include <vector>

#include "json/record.h"

namespace kavrel::commands {

store_publish::Outcome publish_to_store(
    std::span<const store_publish::PublishListingData> listings) {
  // This must stay ahead of front(), which is undefined on an empty span.
  if (listings.empty()) return std::unexpected(std::string("No listings to publish"));
  // Refers into the caller's listings and copies nothing.
  const std::string& store = listings.front().store;
  if (store == "apple") return store_publish::publish_to_app_store(listings);
  if (store == "play") return store_publish::publish_to_play_store(listings);
  return std::unexpected("Unknown store: " + store + ". Use 'play' or 'apple'.");
}

CommandResult cmd_publish_to_store(CommandContext& context) {
  const auto listings = context.take<std::vector<store_publish::PublishListingData>>("listings");
  auto result = publish_to_store(listings);
  if (!result) return std::unexpected(std::move(result.error()));
  return json::to_compact(json::to_json(*result));
}

}  // namespace kavrel::commands
