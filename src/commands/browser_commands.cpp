/*
 * Fetches a web page as Markdown through a browser launched for that one call, or names the
 * browser that detection finds, and answers both as JSON text.
 */
#include "commands/browser_commands.h"

#include "commands/seams.h"
#include "json/json.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::commands {

namespace {
constexpr std::string_view kTarget = "kavrel::commands";
}

std::string truncate_at_word_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // With limit 9, "one two three" gives the prefix "one two t", whose last space is at 7, so the
  // result is "one two...". A prefix ending exactly on a word still loses that word: limit 7 gives
  // "one...".
  const std::string_view prefix = text.substr(0, text::floor_char_boundary(text, limit));
  const auto space = prefix.rfind(' ');
  return std::string(space == std::string_view::npos ? prefix : prefix.substr(0, space)) + "...";
}

CommandResult cmd_fetch_url_text(CommandContext& context) {
  const auto url = context.take<std::string>("url");
  const auto chrome_path = context.take<std::optional<std::string>>("chromePath");
  const auto headless = context.take<std::optional<bool>>("headless");
  LOG_INFO(kTarget, "Fetching URL with Chrome for markdown extraction", logging::field("url", url));

  const CommandSeams seams = resolved_seams(context.app());
  auto browser = seams.launch_browser(chrome_path, headless.value_or(true));
  if (!browser) return std::unexpected(std::move(browser.error()));
  // The result is checked only after the close, so a failed fetch doesn't leave the browser open.
  auto fetched = (*browser)->fetch_url_as_markdown(url);
  (*browser)->close();
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  if (fetched->empty())
    return std::unexpected(std::string("Page rendered but no text content found."));

  const std::string cut = truncate_at_word_boundary(*fetched, kPageTextLimit);
  LOG_INFO(kTarget, "Extracted markdown from URL", logging::field("chars", cut.size()));
  return json::quote(cut);
}

CommandResult cmd_detect_chrome(CommandContext& context) {
  const auto found = resolved_seams(context.app()).detect_chrome();
  // Finding no browser is a successful answer, the bare JSON null, not an error.
  return found ? json::quote(*found) : std::string("null");
}

}  // namespace kavrel::commands
