// Page text and the browser: reading a web page as Markdown through a browser of the
// command's own, and naming the browser the system finds by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/routes.h"

namespace kavrel::commands {

// The page text cmd_fetch_url_text answers with is cut to this many bytes (plus "...").
inline constexpr std::size_t kPageTextLimit = 5000;

// `text` when it has at most `limit` bytes; otherwise its first `limit` bytes (fewer when
// byte `limit` falls inside a character), cut again before their last space (U+0020, which
// is dropped) when there is one, followed by "...".
std::string truncate_at_word_boundary(std::string_view text, std::size_t limit);

// The commands (arguments as in the routing table).
CommandResult cmd_fetch_url_text(CommandContext& context);
CommandResult cmd_detect_chrome(CommandContext& context);

}  // namespace kavrel::commands
