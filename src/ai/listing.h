// The three core texts of a store listing (title, subtitle, description), written by the AI
// model around a list of target keywords in one language and tone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::string_view kListingOperation = "listing";
inline constexpr float kListingTemperature = 0.7f;
inline constexpr std::uint32_t kListingMaxTokens = 8000;

// Lengths above these are logged as warnings (they are the same for every store and are
// not enforced here; the full listing cuts its fields to the store's limits).
inline constexpr std::size_t kTitleWarnChars = 30;
inline constexpr std::size_t kSubtitleWarnChars = 80;
inline constexpr std::size_t kDescriptionWarnChars = 4000;

struct ListingInput {
  // Target keywords in priority order; the first is the primary keyword (the title's).
  std::vector<std::string> keywords;
  // Language code of the listing ("en", "de", ...).
  std::string language;
  // "casual", "playful", anything else reads as professional (compared exactly).
  std::string tone;
  // Brand name to be used verbatim; empty for none.
  std::string app_name;
  // "google_play" asks for an 80-character short description, any other store (the empty
  // text included) for a 30-character App Store subtitle; absent asks for an 80-character
  // tagline.
  std::optional<std::string> store;
};

// One chat call ("listing", temperature 0.7, max_tokens 8000). The reply is read as a JSON
// object (fences removed, control characters and trailing commas sanitised), else as a
// repaired cut-off object, else by picking the three members out of the text verbatim
// (escape sequences stay undecoded). The result always holds non-empty string members
// "title", "subtitle" and "description", with markdown removed; other members of the
// model's object stay as they came. Overlong texts and missing keywords are only logged,
// never changed. Lengths count Unicode scalar values.
// Errors: the chat call's text unchanged; "Failed to parse listing JSON: {parser
// message}\nRaw: {reply without fences}"; "AI returned incomplete listing: missing title,
// subtitle, or description.\nThe AI model may have hit its output token limit — try a
// model with higher max output tokens."
std::expected<nlohmann::json, std::string> generate_listing(const AIConfig& config,
                                                            const ListingInput& input,
                                                            db::Database* database = nullptr,
                                                            const ChatOptions& options = {});

}  // namespace kavrel::ai
