// Pain points drawn from competitors' low-star reviews: what users complain about, how often,
// which keywords an app fixing it could target and which competitors suffer from it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"
#include "db/review_insights.h"

namespace kavrel::ai {

inline constexpr std::string_view kSummarizeReviewsOperation = "summarize_reviews";
inline constexpr float kSummarizeReviewsTemperature = 0.4f;
// Per app, and for all app blocks together.
inline constexpr std::size_t kReviewTextBytes = 1000;
inline constexpr std::size_t kReviewPromptBytes = 6000;

struct AppReviews {
  std::string app_name;  // the heading of the app's block; the model names apps by it
  std::string reviews;   // one review per line
};

// One chat call (none for an empty list: the result is empty). Each app's text goes in cut
// to 1000 bytes on a character boundary, as the block "## {name}\n{text}\n\n"; blocks are
// added while the total stays within 6000 bytes (the first that doesn't fit ends it).
// The reply is read as a JSON array of insights, else as one insight object (wrapped into a
// list, with a warning); no repair, no line list. The list comes back as the model gave it:
// not sorted, not de-duplicated, not cut, severity not checked.
// Errors: the chat call's text unchanged, or "Failed to parse review insights: {}\nRaw: {}"
// (the array reading's error with its position, the reply without its fences).
std::expected<std::vector<db::ReviewInsight>, std::string> summarize_reviews(
    const AIConfig& config, const std::vector<AppReviews>& reviews_by_app,
    db::Database* database = nullptr, const ChatOptions& options = {});

}  // namespace kavrel::ai
