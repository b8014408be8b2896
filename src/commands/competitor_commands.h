// The competitor pages' commands: completing a stored competitor from its store page (and
// finding its real store id by name first when the stored one can't be used), search-term
// suggestions from one store or both, the keywords of one competitor text, and the keyword
// tab of a listing with the competitor keyword map the AI model builds once per scan.
#pragma once

#include <string>
#include <string_view>

#include "commands/routes.h"

namespace kavrel::commands {

// At most this many suggestions are answered.
inline constexpr std::size_t kMaxSuggestions = 10;
// Terms shorter than this many bytes get no suggestions (and make no request).
inline constexpr std::size_t kMinSuggestionTermBytes = 2;

// Whether a competitor's stored app id can be read from its store as it is: for the store
// named "Google Play" a package name (it holds a "."), for any other store name (the App
// Store) a non-empty run of ASCII digits.
bool usable_store_id(std::string_view store_name, std::string_view app_id);

// The store page of an app whose search hit gave no usable address: for "Google Play" the
// Google Play web page of the package, for any other store name the App Store web page in
// the storefront of `language`. The id is percent-encoded.
std::string built_store_url(std::string_view store_name, std::string_view app_id,
                            std::string_view language);

// Whether `url` is an http or https address (scheme in any letter case, something after
// "//"): only such addresses are stored, since the front end shows them as links.
bool is_web_address(std::string_view url);

// The commands (arguments as in the routing table).
CommandResult cmd_fetch_competitor_detail(CommandContext& context);
CommandResult cmd_get_suggestions(CommandContext& context);
CommandResult cmd_extract_competitor_keywords(CommandContext& context);
CommandResult cmd_get_keyword_gaps(CommandContext& context);

}  // namespace kavrel::commands
