// The window's publish command: the listings the front end drew go to the store the first
// listing names.
#pragma once

#include <span>

#include "commands/routes.h"
#include "store_publish/store_publish.h"

namespace kavrel::commands {

// "apple" goes to App Store Connect, "play" to Google Play (the first listing's store, compared
// exactly); every listing goes to that one store. Errors: "No listings to publish" (before
// any keychain read), "Unknown store: {}. Use 'play' or 'apple'.", or the publisher's text.
store_publish::Outcome publish_to_store(
    std::span<const store_publish::PublishListingData> listings);

// cmd_publish_to_store: replies {success, message}.
CommandResult cmd_publish_to_store(CommandContext& context);

}  // namespace kavrel::commands
