// Every text field of a new store listing in one operation: title, subtitle (Google Play:
// short description) and description from the listing generator, and for App Store
// listings the keyword field, promotional text and release notes, all requested at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr float kListingFieldTemperature = 0.7f;
inline constexpr std::uint32_t kKeywordFieldMaxTokens = 1000;
inline constexpr std::uint32_t kPromotionalTextMaxTokens = 1000;
inline constexpr std::uint32_t kWhatsNewMaxTokens = 4000;

struct FullListingInput {
  // Free description of the app (idea, page text), shown to the model as "App info"; it
  // stands in as the one keyword when `keywords` is empty.
  std::string app_info;
  // Brand name to be used verbatim; empty for none.
  std::string app_name;
  // Target keywords in priority order.
  std::vector<std::string> keywords;
  // "google_play", or any other store code (App Store).
  std::string store;
  // Language code of the listing.
  std::string language;
};

// The listing generator (tone "professional", the store given) and, for any store but
// "google_play", one chat call per extra field ("keywords", "promotional_text",
// "whats_new", temperature 0.7), all in flight together. The result is a new object:
//   google_play: app_name, short_description, description
//   other:       app_name, subtitle, description, keywords, promotional_text, whats_new
// every member a string with markdown removed; an extra field whose call failed is "".
// Fields over the store's limits (Unicode scalar values) are cut: app_name 30, and on
// google_play short_description 80, elsewhere subtitle 30, keywords 100 (back to the last
// comma), promotional_text 170; cuts end before the last blank within the limit. The
// description and release notes are never cut.
// Errors: the listing generator's error text, unchanged, once every call has finished.
std::expected<nlohmann::json, std::string> generate_full_listing_with_name(
    const AIConfig& config, const FullListingInput& input, db::Database* database = nullptr,
    const ChatOptions& options = {});

}  // namespace kavrel::ai
