// The search keywords one competitor's store listing targets, judged by the AI model from
// the listing's text (title, description, metadata) for the competitor-gap view. The
// keyword scan reads many competitors at once with its own operation
// (competitor_keywords_scan.h).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::string_view kCompetitorExtractOperation = "competitor_extract";
inline constexpr float kCompetitorExtractTemperature = 0.5f;
inline constexpr std::size_t kCompetitorListingTextBytes = 4000;

// One chat call ("competitor_extract", temperature 0.5, no token limit) with the listing
// text cut to 4000 bytes on a character boundary. The reply is read as a JSON array of
// strings (fences removed, sanitised), else a repaired cut-off array, else a plain line
// list. The keywords come back as read: not filtered, de-duplicated, re-cased or counted.
// Errors: the chat call's text unchanged; "Failed to parse competitor keywords.\nRaw: {}"
// with the reply without its fences when no keyword could be read (an empty array too).
std::expected<std::vector<std::string>, std::string> extract_competitor_keywords(
    const AIConfig& config, std::string_view listing_text, db::Database* database = nullptr,
    const ChatOptions& options = {});

}  // namespace kavrel::ai
