/*
 * Condenses low-star reviews into insight records with a single chat operation. The reviews are
 * packed into a prompt of bounded size, and the cleaned reply is decoded straight into database
 * records, which are returned to the caller and not stored here. Two readings are tried on the
 * same sanitized text, first an array and then a lone object.
 */
#include "ai/review_insights.h"

#include "ai/endpoint.h"
#include "ai/reply_list.h"
#include "ai/template_fill.h"
#include "json/record.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::field;

constexpr std::string_view kSystemPrompt =
    "You are a product analyst specializing in app store competitive intelligence. You will "
    "receive low-star (1-3 star) reviews from competing apps, grouped by app name. Your task: "
    "extract the top pain points and feature gaps that users complain about. For each pain point, "
    "provide:1. A short label (2-5 words)2. A description (1-2 sentences) explaining what users "
    "are unhappy about3. A 'severity' rating: 'high' (many users mention it), 'medium' (some "
    "mention it), or 'low' (rare but notable)4. Suggested keywords that an app solving this pain "
    "point could target5. source_apps: which competitor app(s) have this pain point (use the exact "
    "app names from the headings)Return a JSON array of objects with fields: label, description, "
    "severity, keywords (array of strings), source_apps (array of strings). Return 5-10 pain "
    "points, ordered by severity. No markdown, no explanation.";

// Placeholder: the app blocks.
constexpr std::string_view kUserPrompt =
    "Analyze these low-star competitor reviews and extract pain points:\n\n{}";

std::string reviews_text(const std::vector<AppReviews>& apps) {
  std::string text;
  for (const auto& app : apps) {
    // Cutting each app's text on its own keeps one heavily reviewed app from using up the whole
    // prompt.
    const std::string block = fill_template(
        "## {}\n{}\n\n", {app.app_name, text::cut_prefix_bytes(app.reviews, kReviewTextBytes)});
    // The total includes headings and line breaks. With a 10-byte name and a full 1000-byte text a
    // block takes 1016 bytes, so five fit (5080) and a sixth would make 6096. Apps early in the
    // list therefore take precedence, and the caller's order matters.
    if (text.size() + block.size() > kReviewPromptBytes) break;
    text += block;
  }
  return text;
}

}  // namespace

std::expected<std::vector<db::ReviewInsight>, std::string> summarize_reviews(
    const AIConfig& config, const std::vector<AppReviews>& reviews_by_app, db::Database* database,
    const ChatOptions& options) {
  // Returning before the request is built means an empty input costs no call and leaves no log
  // line.
  if (reviews_by_app.empty()) return std::vector<db::ReviewInsight>{};
  LOG_INFO(kLogTarget, "Summarizing competitor reviews via AI",
           field("app_count", reviews_by_app.size()));

  const auto request = make_chat_request(config, std::string(kSystemPrompt),
                                         fill_template(kUserPrompt, {reviews_text(reviews_by_app)}),
                                         kSummarizeReviewsTemperature);
  auto content =
      chat_completion_with_retry(config, request, kSummarizeReviewsOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  // Only the cleaning is shared with the keyword lists: insights are records, so a cut-off
  // array or a line list can't be salvaged into them.
  const CleanedReply reply = clean_reply(*content);
  std::vector<db::ReviewInsight> insights;
  auto list = json::decode_text<std::vector<db::ReviewInsight>>(reply.sanitized);
  if (list) {
    insights = std::move(*list);
  } else if (auto single = json::decode_text<db::ReviewInsight>(reply.sanitized)) {
    LOG_WARN(kLogTarget, "AI returned single review insight object instead of array, wrapping");
    insights.push_back(std::move(*single));
  } else {
    return std::unexpected("Failed to parse review insights: " + list.error() +
                           "\nRaw: " + reply.cleaned);
  }
  LOG_INFO(kLogTarget, "Review insights extracted", field("count", insights.size()));
  return insights;
}

}  // namespace kavrel::ai
