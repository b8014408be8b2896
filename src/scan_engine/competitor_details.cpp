// Steps 3 and 4: competitor details and the keywords taken from them, review pain points.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "ai/competitor_keywords_scan.h"
#include "ai/review_insights.h"
#include "db/database.h"
#include "gp_http/detail_with_reviews.h"
#include "logging/log.h"
#include "scan_engine/steps.h"
#include "settings/settings.h"
#include "text/text.h"

namespace kavrel::scan_engine {
namespace {

// Competitor apps read per store in step 3, and apps whose reviews step 4 summarises.
constexpr std::size_t kMaxDetailApps = 8;
constexpr std::size_t kMaxReviewedApps = 10;
struct DetailWork {
  std::string app_id;
  const CompetitorEntry* entry = nullptr;
};

// Up to 8 apps of one store from the map, skipping keys without an app id.
std::vector<DetailWork> detail_work(const CompetitorMap& map, std::string_view store) {
  std::vector<DetailWork> work;
  const std::string prefix = std::string(store) + "::";
  for (const auto& [key, entry] : map.entries()) {
    if (work.size() == kMaxDetailApps) break;
    if (key.size() <= prefix.size() || !key.starts_with(prefix)) continue;
    // The app id is everything after the first separator.
    work.push_back(DetailWork{key.substr(key.find("::") + 2), &entry});
  }
  return work;
}

float detail_progress(std::size_t k, std::size_t total) {
  return 0.48f +
         0.12f * (static_cast<float>(k) / static_cast<float>(std::max<std::size_t>(total, 1)));
}

// Stores a fetched app's reviews and description for this scan; an app with a description
// joins the texts the keywords are extracted from.
void store_detail(Run& run, const std::string& app_id, std::string_view store,
                  const gp_http::AppDetail& detail, const std::string& language,
                  std::vector<ai::CompetitorListing>& texts, std::string_view failed) {
  for (const auto& review : detail.reviews) {
    if (auto saved = run.db.save_competitor_review(run.row_id(), app_id, store, review.rating,
                                                   review.text, review.author);
        !saved)
      LOG_ERROR(kLogTarget, std::string(failed) + saved.error().message,
                logging::field("scan_id", run.scan_id), logging::field("app_id", app_id));
  }
  if (detail.description.empty()) return;
  (void)run.db.update_competitor_description(run.row_id(), app_id, store, detail.description,
                                             language);
  texts.push_back(ai::CompetitorListing{detail.title, detail.description});
}

// The title of the first competitor whose key ends in "::{app id}" (any store), else the id.
std::string app_name(const CompetitorMap& map, const std::string& app_id) {
  const std::string suffix = "::" + app_id;
  for (const auto& [key, entry] : map.entries())
    if (key.ends_with(suffix)) return entry.title;
  return app_id;
}

}  // namespace

void step3_competitor_details(Run& run) {
  run.emit("step3", "Step 3/5: Extracting keywords from competitors...", 0.48f);

  const std::vector<DetailWork> gp = detail_work(run.competitor_map, kGooglePlay);
  const std::vector<DetailWork> as = detail_work(run.competitor_map, kAppStore);
  const std::uint32_t days =
      std::max<std::uint32_t>(settings::load_settings().competitor_cache_days, 1);
  const std::size_t total = gp.size() + as.size();
  const std::string language = run.first_language();
  std::vector<ai::CompetitorListing> texts;

  for (std::size_t i = 0; i < gp.size(); ++i) {
    if (run.cancelled()) break;
    const std::string& app_id = gp[i].app_id;
    const float progress = detail_progress(i, total);
    if (run.db.is_competitor_fresh(app_id, kGooglePlay, days)) {
      run.emit("detail_scrape", fmt::format("GP app {}/{}: {} (cached)", i + 1, gp.size(), app_id),
               progress);
      continue;
    }
    run.emit("detail_scrape", fmt::format("Fetching GP app {}/{}: {}", i + 1, gp.size(), app_id),
             progress);
    if (i > 0) run.sleeper.sleep_for(std::chrono::milliseconds(300));
    auto detail = gp_http::fetch_gp_app_detail_with_reviews(
        app_id, language,
        gp_http::DetailReaders{run.readers.fetch_gp_app_detail, run.readers.fetch_gp_reviews},
        run.sleeper);
    if (!detail) {
      ++run.error_count;
      LOG_WARN(kLogTarget, fmt::format("GP detail error {}: {}", app_id, detail.error()));
      continue;
    }
    LOG_INFO(kLogTarget, "GP competitor scraped", logging::field("app_id", app_id),
             logging::field("reviews", detail->reviews.size()));
    store_detail(run, app_id, kGooglePlay, *detail, language, texts,
                 "Failed to save competitor review: ");
  }

  for (std::size_t j = 0; j < as.size(); ++j) {
    if (run.cancelled()) break;
    const std::string& app_id = as[j].app_id;
    const float progress = detail_progress(gp.size() + j, total);
    if (run.db.is_competitor_fresh(app_id, kAppStore, days)) {
      run.emit("detail_scrape", fmt::format("AS app {}/{}: {} (cached)", j + 1, as.size(), app_id),
               progress);
      continue;
    }
    run.emit("detail_scrape", fmt::format("Fetching AS app {}/{}: {}", j + 1, as.size(), app_id),
             progress);
    auto detail = run.readers.fetch_app_store_detail(app_id, language);
    if (!detail) {
      ++run.error_count;
      LOG_DEBUG(kLogTarget, fmt::format("AS detail error {}: {}", app_id, detail.error()));
      continue;
    }
    store_detail(run, app_id, kAppStore, *detail, language, texts,
                 "Failed to save AS competitor review: ");
  }

  run.emit("step3", fmt::format("Scraped {} competitor detail pages.", texts.size()), 0.60f);

  std::vector<std::string> combined = run.seed_keywords;
  if (!texts.empty() && !run.cancelled()) {
    run.emit("ai_extract", "AI extracting keywords from competitors...", 0.62f);
    ai::ChatOptions chat;
    chat.sleeper = &run.sleeper;
    auto extracted = ai::extract_keywords_from_competitors(
        run.request.ai_config, texts, run.seed_keywords, language, &run.db, chat);
    if (extracted) {
      run.emit("ai_extract", fmt::format("{} new keywords from competitors", extracted->size()),
               0.64f);
      combined.insert(combined.end(), extracted->begin(), extracted->end());
    } else {
      ++run.error_count;
      run.emit("error", fmt::format("AI extraction failed: {}", extracted.error()), 0.64f);
    }
  }
  run.combined_keywords = dedupe_case_insensitive(combined);
}

void step4_review_pain_points(Run& run) {
  run.emit("step4", "Step 4/5: Analyzing competitor reviews...", 0.66f);

  // An unreadable review table is the same as no reviews: there is nothing to summarise.
  std::vector<db::CompetitorReview> reviews;
  if (auto read = run.db.get_all_low_star_reviews(run.row_id())) reviews = std::move(*read);
  LOG_INFO(kLogTarget, "Pain points: low-star reviews from DB",
           logging::field("scan_id", run.scan_id),
           logging::field("low_star_reviews", reviews.size()));

  if (reviews.empty() || run.cancelled()) {
    run.emit("step4", "No reviews to analyze.", 0.70f);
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
           0.68f);
  ai::ChatOptions chat;
  chat.sleeper = &run.sleeper;
  auto insights = ai::summarize_reviews(run.request.ai_config, by_app, &run.db, chat);
  if (!insights) {
    ++run.error_count;
    run.emit("error", fmt::format("Review analysis failed: {}", insights.error()), 0.70f);
    return;
  }
  run.emit("ai_reviews", fmt::format("{} pain points found.", insights->size()), 0.70f);
  for (const auto& insight : *insights) {
    if (auto saved = run.db.save_review_insight(run.row_id(), insight); !saved)
      LOG_ERROR(kLogTarget, fmt::format("Failed to save review insight: {}", saved.error().message),
                logging::field("scan_id", run.scan_id), logging::field("label", insight.label));
  }
  run.listener.on_review_insights(*insights);
}

}  // namespace kavrel::scan_engine
