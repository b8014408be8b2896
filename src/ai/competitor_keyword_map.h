// The keyword map of a scan's competitors: which search keywords each competitor's title and
// description contain, judged by the AI model for all competitors of one store and language
// in one request. The keyword-gap view builds it once per scan and stores it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/client.h"
#include "json/record.h"

namespace kavrel::ai {

inline constexpr std::string_view kKeywordMapOperation = "extract_keyword_map";
inline constexpr float kKeywordMapTemperature = 0.3f;
// Each description is cut to this many bytes (on a character boundary)...
inline constexpr std::size_t kKeywordMapDescriptionBytes = 1000;
// ...and the listing text holds whole sections only while it stays within this many bytes.
inline constexpr std::size_t kKeywordMapListingBytes = 12000;

// One keyword with the competitors whose listing contains it.
struct KwEntry {
  std::string keyword;
  std::vector<std::string> competitors;

  bool operator==(const KwEntry&) const = default;
};

// A competitor as the map reads it: its name and its description.
using CompetitorText = std::pair<std::string, std::string>;

// The system prompt with the JSON list of competitor names at the end of its names line.
// No final line feed.
std::string keyword_map_system_prompt(std::string_view names_json);

// "## {name}\n{description}\n\n" per competitor, descriptions cut to 1000 bytes; sections
// are appended while the text stays within 12,000 bytes, and the first that would not fit
// ends it.
std::string keyword_map_listing_text(const std::vector<CompetitorText>& competitors);

// Every name, in order and duplicates included, as a compact JSON array.
std::string keyword_map_names_json(const std::vector<CompetitorText>& competitors);

// A reply read into entries: fences removed, the sanitised text as a JSON array of entries
// (objects {"keyword", "competitors"} or [keyword, competitors] pairs); when that fails, a
// plain keyword list (an array of strings, a repaired cut-off one, else one item per line)
// whose every keyword names all competitors. Then entries without a keyword are dropped,
// competitor names not among `names` (compared in lower case) are removed, and entries left
// without any go.
// Logs "Keyword map JSON parse failed" when the fall-back is taken.
std::vector<KwEntry> read_keyword_map_reply(std::string_view content,
                                            const std::vector<std::string>& names);

// One chat call ("extract_keyword_map", temperature 0.3, no token limit); no competitors
// make no request and give no entries. Error: the chat call's text unchanged.
std::expected<std::vector<KwEntry>, std::string> extract_competitor_keyword_map(
    const AIConfig& config, const std::vector<CompetitorText>& competitors,
    db::Database* database = nullptr, const ChatOptions& options = {});

}  // namespace kavrel::ai

template <>
struct kavrel::json::Record<kavrel::ai::KwEntry> {
  static constexpr std::string_view name = "KwEntry";
  static constexpr auto fields =
      std::make_tuple(field("keyword", &kavrel::ai::KwEntry::keyword),
                      field("competitors", &kavrel::ai::KwEntry::competitors));
};
