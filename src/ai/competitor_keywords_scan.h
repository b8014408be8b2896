// The keywords a group of competitor apps targets together, judged from their store titles
// and descriptions: the AI half of a keyword scan's competitor step. (The competitor-gap
// view reads one listing at a time with its own operation.)
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::string_view kExtractFromCompetitorsOperation = "extract_from_competitors";
inline constexpr float kExtractFromCompetitorsTemperature = 0.5f;
// Per description, and for all listing blocks together.
inline constexpr std::size_t kCompetitorDescriptionBytes = 500;
inline constexpr std::size_t kCompetitorListingBytes = 6000;

struct CompetitorListing {
  std::string title;
  std::string description;
};

// One chat call (none for an empty list: the result is empty). Each description goes in cut
// to 500 bytes on a character boundary; blocks are added while the listing text stays within
// 6000 bytes (the first that doesn't fit ends it; the count in the message still names every
// competitor). The reply is read as a JSON array of strings, else a repaired cut-off array,
// else a plain line list; items are trimmed, kept with 2 to 40 characters, without "[]{}, in
// the script of `language`, and dropped when they equal a seed keyword ignoring case.
// Repeats within the reply stay (the scan merges its whole list later); no cut to 30.
// Errors: only the chat call's, unchanged; an unreadable reply gives an empty list.
std::expected<std::vector<std::string>, std::string> extract_keywords_from_competitors(
    const AIConfig& config, const std::vector<CompetitorListing>& competitors,
    const std::vector<std::string>& seed_keywords, std::string_view language,
    db::Database* database = nullptr, const ChatOptions& options = {});

}  // namespace kavrel::ai
