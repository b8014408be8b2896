/*
 * Gets the keywords one competitor's listing aims at by sending its shortened text in a chat call
 * and reading the reply as a list. A reply that isn't strict JSON is logged and its fall-back
 * result used, but a reply without any keyword is an error, so a successful result is never empty.
 */
#include "ai/competitor_listing_keywords.h"

#include <utility>

#include "ai/endpoint.h"
#include "ai/reply_list.h"
#include "ai/template_fill.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::field;

constexpr std::string_view kSystemPrompt =
    "You are an ASO (App Store Optimization) expert. Given the text from a competitor's app "
    "listing (title, description, metadata), extract the most likely ASO keywords they are "
    "targeting. Focus on keywords that real users would search for. Return ONLY a JSON array of "
    "10-15 keyword strings, no markdown, no explanation. Example: [\"fitness tracker\", "
    "\"workout planner\", \"gym log\"]";

// Placeholder: the listing text.
constexpr std::string_view kUserPrompt =
    "Extract ASO keywords from this competitor app listing:\n\n{}";

}  // namespace

std::expected<std::vector<std::string>, std::string> extract_competitor_keywords(
    const AIConfig& config, std::string_view listing_text, db::Database* database,
    const ChatOptions& options) {
  LOG_INFO(kLogTarget, "Extracting competitor keywords via AI");

  // Only the user prompt has a placeholder to fill; the system prompt goes in unchanged.
  const auto request = make_chat_request(
      config, std::string(kSystemPrompt),
      fill_template(kUserPrompt,
                    {text::cut_prefix_bytes(listing_text, kCompetitorListingTextBytes)}),
      kCompetitorExtractTemperature);
  auto content =
      chat_completion_with_retry(config, request, kCompetitorExtractOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  ReplyList reply = read_reply_list(*content);
  if (!reply.json_error.empty()) {
    LOG_WARN(kLogTarget, "AI competitor keyword extraction JSON parse failed, trying fallbacks",
             field("error", reply.json_error));
    // This warning needs a failed JSON read as well as an empty line list. A valid but empty array
    // "[]" skips it and still ends in the error below.
    if (reply.source == ListSource::TextList && reply.items.empty()) {
      LOG_WARN(kLogTarget, "All competitor keyword parse fallbacks failed");
    }
  }
  if (reply.items.empty()) {
    return std::unexpected("Failed to parse competitor keywords.\nRaw: " + reply.text.cleaned);
  }
  LOG_INFO(kLogTarget, "Extracted competitor keywords", field("count", reply.items.size()));
  // The explicit move is needed because a member of a local object isn't moved by a plain return;
  // without it the whole list would be copied.
  return std::move(reply.items);
}

}  // namespace kavrel::ai
