/*
 * Finds search keywords shared by a group of competitor apps and leaves out those the caller
 * already has. Titles and shortened descriptions are packed into one numbered text, sent in a chat
 * call together with the seed keywords, and the reply is read, filtered by language and compared
 * with the seeds. The prompt already asks the model to leave the seeds out, but the code checks
 * this again because a reply may not obey. A reply that can't be read strictly is only logged, and
 * whatever the fall-backs found is used.
 */
#include "ai/competitor_keywords_scan.h"

#include <fmt/format.h>

#include <unordered_set>

#include "ai/endpoint.h"
#include "ai/reply_list.h"
#include "ai/template_fill.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Placeholders: language code ("{0}" repeats it), seed keywords joined with ", ".
constexpr std::string_view kSystemPrompt =
    "You are an ASO (App Store Optimization) keyword researcher. You will receive titles and "
    "descriptions from multiple competitor apps in the {} app stores. Your task: extract 20-30 "
    "unique ASO keywords/phrases that these competitors are collectively targeting. Rules:1. Focus "
    "on keywords real users would type to search for these types of apps.2. Include both short "
    "keywords (1-2 words) and long-tail phrases (3-4 words).3. Extract keywords in the SAME "
    "LANGUAGE as the competitor text (which is {0}).4. DO NOT include any of these existing seed "
    "keywords: [{}]5. Prioritize keywords that appear across multiple competitors (shared "
    "targeting).6. Include niche keywords that only specific competitors target (opportunity "
    "gaps).7. NEVER include app names, brand names, developer names, or company names.8. Each "
    "keyword must be a generic search term, not a specific product name.Return ONLY a JSON array "
    "of keyword strings, no markdown, no explanation.";

// Placeholders: number of competitors, listing text.
constexpr std::string_view kUserPrompt =
    "Extract ASO keywords from these {} competitor app listings:\n\n{}";

std::string listing_text(const std::vector<CompetitorListing>& competitors) {
  std::string text;
  for (std::size_t i = 0; i < competitors.size(); ++i) {
    const auto& c = competitors[i];
    const std::string block = fill_template(
        "App {}: {}\n{}\n\n", {std::to_string(i + 1), c.title,
                               text::cut_prefix_bytes(c.description, kCompetitorDescriptionBytes)});
    // With 20-byte titles and full descriptions a block takes 530 bytes, or 531 once the number
    // has two digits. Eleven blocks make 9 * 530 + 2 * 531 = 5832 bytes; a twelfth would pass
    // 6000, so the loop ends there.
    if (text.size() + block.size() > kCompetitorListingBytes) break;
    text += block;
  }
  return text;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> extract_keywords_from_competitors(
    const AIConfig& config, const std::vector<CompetitorListing>& competitors,
    const std::vector<std::string>& seed_keywords, std::string_view language,
    db::Database* database, const ChatOptions& options) {
  if (competitors.empty()) return std::vector<std::string>{};
  LOG_INFO(kLogTarget, "Extracting keywords from competitors via AI",
           field("competitor_count", competitors.size()), field("seed_count", seed_keywords.size()),
           debug_field("language", language));

  const auto request = make_chat_request(
      config,
      fill_template(kSystemPrompt, {language, fmt::format("{}", fmt::join(seed_keywords, ", "))}),
      fill_template(kUserPrompt, {std::to_string(competitors.size()), listing_text(competitors)}),
      kExtractFromCompetitorsTemperature);
  auto content = chat_completion_with_retry(config, request, kExtractFromCompetitorsOperation,
                                            database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  const ReplyList reply = read_reply_list(*content);
  // A set error means only that the strict JSON read failed; the items may still hold keywords
  // from a fall-back, so work goes on.
  if (!reply.json_error.empty()) {
    LOG_WARN(kLogTarget, "AI competitor extraction JSON parse failed, trying fallbacks",
             field("error", reply.json_error));
  }

  // Lower-cased once up front, so each keyword needs a single lookup instead of a pass over all
  // seeds.
  std::unordered_set<std::string> seeds;
  for (const auto& seed : seed_keywords) seeds.insert(text::to_lower(seed));
  std::vector<std::string> keywords;
  for (auto& keyword : filter_keywords(reply.items, language)) {
    // Only the comparison is in lower case: "Yoga Timer" is dropped when "yoga timer" is a seed,
    // and otherwise kept with its own capitals.
    if (!seeds.contains(text::to_lower(keyword))) keywords.push_back(std::move(keyword));
  }

  LOG_INFO(kLogTarget, "Extracted competitor keywords (deduped)", field("count", keywords.size()));
  LOG_DEBUG(kLogTarget, "Competitor-extracted keywords", field("keywords", debug_list(keywords)));
  return keywords;
}

}  // namespace kavrel::ai
