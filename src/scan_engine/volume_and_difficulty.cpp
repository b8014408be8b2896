// Step 5: the keywords taken from competitors, translated and searched in every language;
// then volume and difficulty for every result of the scan, and the closing writes.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "ai/translate_keywords.h"
#include "db/database.h"
#include "logging/log.h"
#include "runtime/cancel.h"
#include "scan_engine/progress.h"
#include "scan_engine/steps.h"
#include "scan_engine/two_streams.h"
#include "scan_engine/volume_tasks.h"
#include "scoring/scoring.h"
#include "text/text.h"

namespace kavrel::scan_engine {
namespace {

// New keywords searched per scan.
constexpr std::size_t kMaxNewKeywords = 10;
// Difficulty of a result whose keyword has no step-2 search to measure it from.
constexpr double kUnmeasuredDifficulty = 30.0;

// Waits through the run's sleeper, but no longer than until `stop` is cancelled, so probes
// that the step no longer waits for end quickly.
class StoppableSleeper final : public runtime::Sleeper {
 public:
  StoppableSleeper(runtime::Sleeper& inner, runtime::CancelToken stop)
      : inner_(inner), stop_(std::move(stop)) {}
  void sleep_for(runtime::Duration duration) override { (void)inner_.sleep_for(duration, stop_); }
  bool sleep_for(runtime::Duration duration, const runtime::CancelToken& cancel) override {
    if (cancel.is_cancelled()) return false;
    return inner_.sleep_for(duration, stop_) && !cancel.is_cancelled();
  }

 private:
  runtime::Sleeper& inner_;
  runtime::CancelToken stop_;
};

// Part A: the combined keywords that are no seed keyword, at most 10, in list order.
std::vector<std::string> new_keywords(const Run& run) {
  std::unordered_set<std::string> seeds;
  for (const auto& seed : run.seed_keywords) seeds.insert(text::to_lower(seed));
  std::vector<std::string> found;
  for (const auto& keyword : run.combined_keywords) {
    if (found.size() == kMaxNewKeywords) break;
    if (!seeds.contains(text::to_lower(keyword))) found.push_back(keyword);
  }
  return found;
}

// Part B and the language map of part C: the first language searches the keywords as they
// are, every other language their translation. A language asked twice keeps its last
// translation, in its first place; a failed translation leaves its language out.
std::vector<std::pair<std::string, std::vector<std::string>>> keywords_by_language(
    Run& run, const std::vector<std::string>& keywords) {
  const std::string first = run.first_language();
  std::vector<std::pair<std::string, std::vector<std::string>>> map;
  map.emplace_back(first, keywords);
  ai::ChatOptions chat;
  chat.sleeper = &run.sleeper;
  for (const auto& language : run.request.languages) {
    if (language == first) continue;
    auto translated =
        ai::translate_keywords(run.request.ai_config, keywords, language, &run.db, chat);
    if (!translated || translated->empty()) continue;
    auto same = std::find_if(map.begin(), map.end(),
                             [&](const auto& entry) { return entry.first == language; });
    if (same != map.end())
      same->second = std::move(*translated);
    else
      map.emplace_back(language, std::move(*translated));
  }
  return map;
}

// Part E for one search: the result as step 2 builds it, stored and reported; the apps of a
// fresh search are stored as competitors of the scan (they take no part in steps 3 and 4).
void add_new_keyword_result(Run& run, const SearchJob& job, const std::vector<std::string>& titles,
                            const std::vector<store::AppMetadata>& metadata, bool fetched) {
  if (fetched)
    (void)run.db.set_cached_scrape(job.translated_keyword, job.language, job.store,
                                   db::cached_search_to_json(titles, metadata));
  db::KeywordResult result = make_keyword_result(job, titles, metadata);
  (void)run.db.save_keyword_result(run.row_id(), result);
  run.listener.on_result(result);
  const std::size_t with_metadata = std::min(titles.size(), metadata.size());
  for (std::size_t i = 0; i < with_metadata; ++i) {
    const store::AppMetadata& m = metadata[i];
    if (!m.app_id) continue;
    (void)run.db.save_competitor_app(run.row_id(), *m.app_id, titles[i], job.store, "", m.developer,
                                     m.avg_rating, m.rating_count, m.download_count, m.category,
                                     m.store_url, job.language, run.project_id_or_zero());
  }
  run.results.push_back(std::move(result));
}

// Parts B to E. Returns after the last new-keyword result (or at a stop request).
void search_new_keywords(Run& run, const std::vector<std::string>& keywords) {
  run.emit("scraping",
           fmt::format("Translating {} new keywords to {} languages...", keywords.size(),
                       run.request.languages.size()),
           progress::kTranslating);
  const auto by_language = keywords_by_language(run, keywords);

  struct CachedJob {
    SearchJob job;
    std::string text;
  };
  std::vector<CachedJob> cached;
  std::vector<SearchJob> to_fetch;
  const std::vector<std::string> stores = run.stores();
  for (const auto& [language, list] : by_language) {
    const std::size_t count = std::min(list.size(), keywords.size());
    for (std::size_t i = 0; i < count; ++i) {
      for (const auto& store : stores) {
        SearchJob job{language, keywords[i], list[i], store};
        auto entry = run.db.get_cached_scrape(job.translated_keyword, job.language, job.store,
                                              kScrapeCacheHours);
        if (entry && *entry)
          cached.push_back(CachedJob{std::move(job), std::move(**entry)});
        else
          to_fetch.push_back(std::move(job));
      }
    }
  }
  run.emit("scraping",
           fmt::format("{} new-keyword searches: {} cached, {} to fetch (3 concurrent)...",
                       cached.size() + to_fetch.size(), cached.size(), to_fetch.size()),
           progress::kNewKeywordPlan);

  SearchCounters counters;
  counters.new_kw_total = static_cast<std::uint32_t>(to_fetch.size());
  std::vector<SearchOutcome> fetched =
      run_store_searches(to_fetch, counters, run.search_context(), gp_new_keyword_search_task,
                         as_new_keyword_search_task);

  bool stopped = false;
  for (auto& c : cached) {
    if ((stopped = run.cancelled())) break;
    db::CachedSearch hit = db::cached_search_from_json(c.text);
    add_new_keyword_result(run, c.job, hit.titles, hit.metadata, false);
  }
  if (!stopped) {
    for (auto& f : fetched) {
      if (run.cancelled()) break;
      add_new_keyword_result(run, f.job, f.titles, f.metadata, true);
    }
  }
  run.emit("scraping", fmt::format("New keyword scraping done: {} results", run.results.size()),
           progress::kNewKeywordsDone);
}

// Part F for one probe that came back: difficulty from the step-2 search of the same
// keyword, language and store when there is one; the result stored and reported again.
void complete_result(Run& run, const VolumeOutcome& outcome) {
  db::KeywordResult& result = run.results[outcome.first];
  double difficulty = kUnmeasuredDifficulty;
  if (auto hit = run.search_hits.find({result.translated_keyword, result.language, result.store});
      hit != run.search_hits.end()) {
    difficulty = scoring::calculate_difficulty(result.translated_keyword, hit->second.titles,
                                               hit->second.metadata);
  } else {
    // The stored record has no way to say so: leave a trace of which difficulties were
    // not measured.
    LOG_DEBUG(kLogTarget, "Difficulty not measured: no step-2 search of this keyword",
              logging::field("keyword", result.translated_keyword),
              logging::field("language", result.language), logging::field("store", result.store),
              logging::field("difficulty", difficulty));
  }
  result.volume_score = outcome.second;
  result.difficulty_score = difficulty;
  (void)run.db.save_keyword_result(run.row_id(), result);
  run.listener.on_result(result);
}

// Part F: every result probed, 5 Google Play and 1 App Store probe at a time; each value is
// handled as it arrives until a stop request.
void score_results(Run& run) {
  run.emit("scoring",
           fmt::format("Computing volume/difficulty for {} results (10 concurrent)...",
                       run.results.size()),
           progress::kScoringStart);

  std::vector<VolumeJob> gp_jobs;
  std::vector<VolumeJob> as_jobs;
  for (std::size_t i = 0; i < run.results.size(); ++i) {
    const db::KeywordResult& r = run.results[i];
    (r.store == kGooglePlay ? gp_jobs : as_jobs)
        .push_back(VolumeJob{r.translated_keyword, r.language, i, r.store});
  }

  VolumeCounters counters;
  counters.total = static_cast<std::uint32_t>(run.results.size());
  runtime::CancelToken stop;
  StoppableSleeper sleeper(run.sleeper, stop);
  const VolumeContext context{run.readers, sleeper, run.rng, run.listener};

  // Once stopped, probes still under way are abandoned: their waits end, and what they
  // find is neither reported nor kept. They are still waited for, so none of them speaks
  // after the step's closing message.
  auto on_value = [&](VolumeOutcome&& outcome) {
    if (counters.abandoned.load()) return;
    if (run.cancelled()) {
      counters.abandoned.store(true);
      stop.cancel();
      return;
    }
    complete_result(run, outcome);
  };
  run_two_streams<VolumeOutcome>(
      gp_jobs.size(), kGpVolumeProbesInFlight,
      [&](std::size_t i) { return gp_volume_task(gp_jobs[i], counters, context); }, as_jobs.size(),
      kAsVolumeProbesInFlight,
      [&](std::size_t i) { return as_volume_task(as_jobs[i], counters, context); }, on_value,
      runtime::StopCondition([&counters] { return counters.abandoned.load(); }));

  run.emit("scoring", fmt::format("Scored {} results.", run.results.size()), progress::kScored);
}

// Part G: the error count (when there is one) and one rank entry per result. The rank
// history records the opportunity score in its position column.
void closing_writes(Run& run) {
  if (const std::uint32_t errors = run.failures.total(); errors > 0) {
    if (auto saved = run.db.update_scan_error_count(run.row_id(), errors); !saved)
      LOG_WARN(kLogTarget, fmt::format("Error count update failed: {}", saved.error().message));
  }
  for (const auto& result : run.results)
    (void)run.db.save_rank_entry(result.translated_keyword, result.language, result.store,
                                 result.opportunity_score, run.row_id());
}

}  // namespace

void step5_volume_and_difficulty(Run& run) {
  run.emit("step5", "Step 5/5: Scoring keywords (volume + difficulty)...", progress::kStep5);

  const std::vector<std::string> keywords = new_keywords(run);
  if (!keywords.empty() && !run.cancelled()) search_new_keywords(run, keywords);

  if (!run.cancelled() && !run.results.empty()) score_results(run);

  closing_writes(run);
}

}  // namespace kavrel::scan_engine
