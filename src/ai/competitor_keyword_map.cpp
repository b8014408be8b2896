/*
 * Turns a list of competitor names and descriptions into keywords that are each tied to the
 * competitors they came from. The same list feeds the request twice: every name goes into the
 * system prompt as JSON, while the user message holds only the sections that fit the byte budget.
 * The reply is then read as entries or, failing that, as a plain keyword list, and both forms pass
 * through one filter that checks names against those sent. No state is kept between calls, and
 * only a failed chat call is reported as an error.
 */
#include "ai/competitor_keyword_map.h"

#include <set>
#include <utility>

#include "ai/endpoint.h"
#include "ai/reply_cleaning.h"
#include "ai/reply_list.h"
#include "json/json.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::field;

// The names list goes right after the last character of this part.
constexpr std::string_view kSystemPromptHead =
    "You are an ASO (App Store Optimization) keyword analyst.\n"
    "\n"
    "TASK: Read each competitor app's title and description. Extract ALL search keywords and "
    "phrases that users would type into the app store to find apps like these.\n"
    "\n"
    "LANGUAGE: The text may be in ANY language (English, Japanese, Chinese, Korean, Thai, "
    "etc.).\n"
    "- Extract keywords in the SAME LANGUAGE as the source text.\n"
    "- For languages without word spaces (Japanese, Chinese, Korean, Thai), extract natural "
    "search phrases of 2-6 characters that users would type.\n"
    "- Example Japanese keywords: ダイエット, 体重管理, カロリー計算, 食事記録アプリ, 栄養管理\n"
    "\n"
    "CRITICAL REQUIREMENTS:\n"
    "- You MUST extract at least 10 keywords from EACH competitor app. Aim for 15-20 per app.\n"
    "- Include keywords from the app TITLE (very important for ASO).\n"
    "- Include keywords from the app DESCRIPTION (features, benefits, use cases).\n"
    "- Include both generic keywords (ダイエット) and specific long-tail "
    "(体重記録ダイエットアプリ).\n"
    "- A keyword that appears in multiple competitor apps should list ALL those apps.\n"
    "- The total result should have 40-100+ unique keywords across all competitors.\n"
    "\n"
    "For each keyword, list which competitor apps contain it.\n"
    "Only use competitor names from this list: ";

// The two leading line feeds close the line that the names list was put on. The raw string keeps
// the quotes of the JSON sample readable.
constexpr std::string_view kSystemPromptTail =
    "\n"
    "\n"
    "Return ONLY a JSON array (no markdown, no explanation):\n"
    R"([{"keyword": "search phrase", "competitors": ["App Name 1", "App Name 2"]}, ...])";

constexpr std::string_view kUserPromptHead =
    "Extract ASO keywords from these competitor app listings:\n\n";

}  // namespace

// Joined by plain concatenation, so the braces in the tail's JSON sample, and any in a name, reach
// the model as written.
std::string keyword_map_system_prompt(std::string_view names_json) {
  std::string prompt(kSystemPromptHead);
  prompt += names_json;
  prompt += kSystemPromptTail;
  return prompt;
}

std::string keyword_map_listing_text(const std::vector<CompetitorText>& competitors) {
  std::string text;
  for (const auto& [name, description] : competitors) {
    std::string section = "## ";
    section += name;
    section += '\n';
    // The budget counts bytes, not characters: 1000 bytes hold 1000 ASCII letters but only about
    // 333 Japanese characters at three bytes each in UTF-8.
    section += text::cut_prefix_bytes(description, kKeywordMapDescriptionBytes);
    section += "\n\n";
    // Tested before appending, so the text never passes the limit. With ten-byte names and full
    // descriptions a section takes 3 + 10 + 1 + 1000 + 2 = 1016 bytes: eleven make 11,176, and a
    // twelfth would make 12,192 and ends the loop. Later sections aren't tried, even if a shorter
    // one would fit.
    if (text.size() + section.size() > kKeywordMapListingBytes) break;
    text += section;
  }
  return text;
}

// Not tied to the listing text's byte budget: a competitor whose section was left out there is
// still named here.
std::string keyword_map_names_json(const std::vector<CompetitorText>& competitors) {
  json::Json names = json::Json::array();
  for (const auto& competitor : competitors) names.push_back(competitor.first);
  return json::to_compact(names);
}

std::vector<KwEntry> read_keyword_map_reply(std::string_view content,
                                            const std::vector<std::string>& names) {
  const CleanedReply reply = clean_reply(content);
  std::vector<KwEntry> entries;
  if (auto strict = json::decode_text<std::vector<KwEntry>>(reply.sanitized)) {
    entries = std::move(*strict);
  } else {
    LOG_WARN(kLogTarget, "Keyword map JSON parse failed", field("error", strict.error()));
    // A plain list names no competitors: each keyword is taken to belong to all of them.
    // A complete array of strings is such a list too, read as it is.
    auto strings = read_string_array(reply.sanitized);
    auto keywords = strings ? std::move(*strings) : read_fallback_list(reply).items;
    // With names X and Y, the reply ["a", "b"] becomes two entries, a with [X, Y] and b with [X,
    // Y]. These pass the filter below like any other entry.
    for (auto& keyword : keywords) entries.push_back({std::move(keyword), names});
  }

  std::set<std::string> known;
  for (const auto& name : names) known.insert(text::to_lower(name));
  std::vector<KwEntry> kept;
  kept.reserve(entries.size());
  for (auto& entry : entries) {
    if (entry.keyword.empty()) continue;
    // Only the comparison is in lower case; the kept name has the reply's spelling. With "FitApp"
    // among the names, "fitapp" stays in the entry as "fitapp".
    std::erase_if(entry.competitors,
                  [&](const std::string& name) { return !known.contains(text::to_lower(name)); });
    // Checked after the removal, so it catches both entries that came without competitors and
    // those whose names were all unknown.
    if (entry.competitors.empty()) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

std::expected<std::vector<KwEntry>, std::string> extract_competitor_keyword_map(
    const AIConfig& config, const std::vector<CompetitorText>& competitors, db::Database* database,
    const ChatOptions& options) {
  if (competitors.empty()) return std::vector<KwEntry>{};
  LOG_INFO(kLogTarget, "Extracting keyword map from competitors via AI",
           field("competitor_count", competitors.size()));

  std::vector<std::string> names;
  names.reserve(competitors.size());
  for (const auto& competitor : competitors) names.push_back(competitor.first);

  const auto request = make_chat_request(
      config, keyword_map_system_prompt(keyword_map_names_json(competitors)),
      std::string(kUserPromptHead) + keyword_map_listing_text(competitors), kKeywordMapTemperature);
  auto content =
      chat_completion_with_retry(config, request, kKeywordMapOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  // Takes the same names that went into the prompt. A reply that yields no usable entry gives an
  // empty list here, not an error.
  std::vector<KwEntry> entries = read_keyword_map_reply(*content, names);
  LOG_INFO(kLogTarget, "Extracted keyword map", field("count", entries.size()));
  return entries;
}

}  // namespace kavrel::ai
