// Step 4: the pain points the AI draws from the competitors' low-rated reviews.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unordered_map>

#include "ai/review_insights.h"
#include "db/database.h"
#include "logging/log.h"
#include "scan_engine/progress.h"
#include "scan_engine/steps.h"

namespace kavrel::scan_engine {
namespace {

// Apps whose reviews are summarised.
constexpr std::size_t kMaxReviewedApps = 10;

// The title of the first competitor whose key ends in "::{app id}" (any store), else the id.
std::string app_name(const CompetitorMap& map, const std::string& app_id) {
  const std::string suffix = "::" + app_id;
  for (const auto& [key, entry] : map.entries())
    if (key.ends_with(suffix)) return entry.title;
  return app_id;
}

}  // namespace

void step4_review_pain_points(Run& run) {
  run.emit("step4", "Step 4/5: Analyzing competitor reviews...", progress::kStep4);

  // An unreadable review table is the same as no reviews: there is nothing to summarise.
  std::vector<db::CompetitorReview> reviews;
  if (auto read = run.db.get_all_low_star_reviews(run.row_id())) reviews = std::move(*read);
  LOG_INFO(kLogTarget, "Pain points: low-star reviews from DB",
           logging::field("scan_id", run.scan_id),
           logging::field("low_star_reviews", reviews.size()));

  if (reviews.empty() || run.cancelled()) {
    run.emit("step4", "No reviews to analyze.", progress::kReviewsDone);
    return;
  }

  // App id -> its review lines, lowest rating first; apps in the order first seen.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::unordered_map<std::string, std::size_t> group_index;
  for (const auto& review : reviews) {
    auto [it, added] = group_index.try_emplace(review.app_id, groups.size());
    if (added) groups.emplace_back(review.app_id, std::vector<std::string>{});
    groups[it->second].second.push_back(
        fmt::format("[{}/5] {}", static_cast<unsigned>(review.rating), review.review_text));
  }

  std::vector<ai::AppReviews> by_app;
  for (const auto& [app_id, lines] : groups) {
    if (by_app.size() == kMaxReviewedApps) break;
    by_app.push_back(ai::AppReviews{app_name(run.competitor_map, app_id),
                                    fmt::format("{}", fmt::join(lines, "\n"))});
  }

  run.emit("ai_reviews",
           fmt::format("Analyzing {} reviews from {} apps...", reviews.size(), by_app.size()),
           progress::kAnalyzingReviews);
  ai::ChatOptions chat;
  chat.sleeper = &run.sleeper;
  auto insights = ai::summarize_reviews(run.request.ai_config, by_app, &run.db, chat);
  if (!insights) {
    run.failures.review_analysis = true;
    run.emit("error", fmt::format("Review analysis failed: {}", insights.error()),
             progress::kReviewsDone);
    return;
  }
  run.emit("ai_reviews", fmt::format("{} pain points found.", insights->size()),
           progress::kReviewsDone);
  for (const auto& insight : *insights) {
    if (auto saved = run.db.save_review_insight(run.row_id(), insight); !saved)
      LOG_ERROR(kLogTarget, fmt::format("Failed to save review insight: {}", saved.error().message),
                logging::field("scan_id", run.scan_id), logging::field("label", insight.label));
  }
  run.listener.on_review_insights(*insights);
}

}  // namespace kavrel::scan_engine
