// Step 3: the competitors' details (descriptions and reviews) and the keywords the AI takes
// from them.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "ai/competitor_keywords_scan.h"
#include "db/database.h"
#include "gp_http/detail_with_reviews.h"
#include "logging/log.h"
#include "scan_engine/progress.h"
#include "scan_engine/steps.h"
#include "settings/settings.h"
#include "text/text.h"

namespace kavrel::scan_engine {
namespace {

// Competitor apps read per store.
constexpr std::size_t kMaxDetailApps = 8;

// One competitor app to look up. The step's two loops take its app id, and the list's order is the
// order of the requests.
struct DetailWork {
  std::string app_id;
  // Borrowed from the map, not copied, so the map must outlive this list and should not be
  // inserted into while the list is in use.
  const CompetitorEntry* entry = nullptr;
};

// Up to 8 apps of one store from the map, skipping keys without an app id.
std::vector<DetailWork> detail_work(const CompetitorMap& map, std::string_view store) {
  std::vector<DetailWork> work;
  // The separator is part of the prefix, so a store whose name merely begins with this one does
  // not match.
  const std::string prefix = std::string(store) + "::";
  for (const auto& [key, entry] : map.entries()) {
    if (work.size() == kMaxDetailApps) break;
    // A key equal to the prefix has an empty app id and is skipped. For a key "s::a::b" the first
    // separator ends the store name, which leaves "a::b" as the app id.
    if (key.size() <= prefix.size() || !key.starts_with(prefix)) continue;
    // The app id is everything after the first separator.
    work.push_back(DetailWork{key.substr(key.find("::") + 2), &entry});
  }
  return work;
}

// k counts the apps before this one across both stores. With 8 Google Play and 4 App Store apps,
// the first App Store app has k = 8 and reports 0.48 + 0.12 * 8 / 12 = 0.56. The max keeps a total
// of 0 from dividing by zero.
float detail_progress(std::size_t k, std::size_t total) {
  return progress::kDetailsStart +
         progress::kDetailsSpan *
             (static_cast<float>(k) / static_cast<float>(std::max<std::size_t>(total, 1)));
}

// Stores a fetched app's reviews and description for this scan; an app with a description
// joins the texts the keywords are extracted from.
void store_detail(Run& run, const std::string& app_id, std::string_view store,
                  const gp_http::AppDetail& detail, const std::string& language,
                  std::vector<ai::CompetitorListing>& texts, std::string_view failed) {
  // A review that fails to save is logged and the loop goes on, so one bad row costs neither the
  // other reviews nor the description.
  for (const auto& review : detail.reviews) {
    if (auto saved = run.db.save_competitor_review(run.row_id(), app_id, store, review.rating,
                                                   review.text, review.author);
        !saved)
      LOG_ERROR(kLogTarget, std::string(failed) + saved.error().message,
                logging::field("scan_id", run.scan_id), logging::field("app_id", app_id));
  }
  // Checked after the reviews are saved, so an app without a description still leaves its reviews
  // for step 4, but gives the AI nothing to read.
  if (detail.description.empty()) return;
  (void)run.db.update_competitor_description(run.row_id(), app_id, store, detail.description,
                                             language);
  // Reached whether or not the description was written, since extraction works from this list and
  // not from the database.
  texts.push_back(ai::CompetitorListing{detail.title, detail.description});
}

}  // namespace

void step3_competitor_details(Run& run) {
  run.emit("step3", "Step 3/5: Extracting keywords from competitors...", progress::kStep3);

  const std::vector<DetailWork> gp = detail_work(run.competitor_map, kGooglePlay);
  const std::vector<DetailWork> as = detail_work(run.competitor_map, kAppStore);
  // A setting of 0 days is raised to 1.
  const std::uint32_t days =
      std::max<std::uint32_t>(settings::load_settings().competitor_cache_days, 1);
  const std::size_t total = gp.size() + as.size();
  const std::string language = run.first_language();
  std::vector<ai::CompetitorListing> texts;

  for (std::size_t i = 0; i < gp.size(); ++i) {
    if (run.cancelled()) break;
    const std::string& app_id = gp[i].app_id;
    const float progress = detail_progress(i, total);
    // A fresh app is not fetched and adds nothing to texts. If every app is fresh, texts stays
    // empty and the AI call below is skipped.
    if (run.db.is_competitor_fresh(app_id, kGooglePlay, days)) {
      run.emit("detail_scrape", fmt::format("GP app {}/{}: {} (cached)", i + 1, gp.size(), app_id),
               progress);
      continue;
    }
    run.emit("detail_scrape", fmt::format("Fetching GP app {}/{}: {}", i + 1, gp.size(), app_id),
             progress);
    // Spaces out the Google Play requests. It comes after the cache check, so cached apps cost no
    // wait, and the first app in the list starts at once.
    if (i > 0) run.sleeper.sleep_for(std::chrono::milliseconds(300));
    auto detail = gp_http::fetch_gp_app_detail_with_reviews(
        app_id, language,
        gp_http::DetailReaders{run.readers.fetch_gp_app_detail, run.readers.fetch_gp_reviews},
        run.sleeper);
    if (!detail) {
      ++run.failures.store_lookups;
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
    // Continues the count where the Google Play loop ended, so progress does not start again from
    // the beginning of the span.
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
      ++run.failures.store_lookups;
      LOG_DEBUG(kLogTarget, fmt::format("AS detail error {}: {}", app_id, detail.error()));
      continue;
    }
    store_detail(run, app_id, kAppStore, *detail, language, texts,
                 "Failed to save AS competitor review: ");
  }

  run.emit("step3", fmt::format("Scraped {} competitor detail pages.", texts.size()),
           progress::kDetailsDone);

  // Seeds go in first because the merge at the end keeps the first spelling it meets: a seed wins
  // over an extracted keyword that differs only in case.
  std::vector<std::string> combined = run.seed_keywords;
  // Cancellation is asked again because the loops above only break out; without this a stopped
  // scan would still make the AI call.
  if (!texts.empty() && !run.cancelled()) {
    run.emit("ai_extract", "AI extracting keywords from competitors...", progress::kExtracting);
    ai::ChatOptions chat;
    chat.sleeper = &run.sleeper;
    auto extracted = ai::extract_keywords_from_competitors(
        run.request.ai_config, texts, run.seed_keywords, language, &run.db, chat);
    if (extracted) {
      run.emit("ai_extract", fmt::format("{} new keywords from competitors", extracted->size()),
               progress::kExtracted);
      combined.insert(combined.end(), extracted->begin(), extracted->end());
    } else {
      run.failures.extraction = true;
      run.emit("error", fmt::format("AI extraction failed: {}", extracted.error()),
               progress::kExtracted);
    }
  }
  run.combined_keywords = dedupe_case_insensitive(combined);
}

}  // namespace kavrel::scan_engine
