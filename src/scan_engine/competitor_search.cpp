// Step 2: every seed keyword searched in every language and store (fresh cache entries
// first), scored, stored and reported; the apps found become the scan's competitors.
#include <fmt/format.h>

#include <algorithm>

#include "db/database.h"
#include "logging/log.h"
#include "scan_engine/progress.h"
#include "scan_engine/steps.h"

namespace kavrel::scan_engine {

// Builds "{store}::{app id}", the form that step 3 splits again and whose "::{app id}" ending step
// 4 searches for. A change here must be made in both places.
std::string CompetitorMap::key(std::string_view store, std::string_view app_id) {
  std::string k;
  k.reserve(store.size() + 2 + app_id.size());
  k.append(store).append("::").append(app_id);
  return k;
}

// The first entry for a key wins; a later one is dropped and false is returned. An app found by
// several searches thus keeps the title, metadata and language of the first search that listed it.
bool CompetitorMap::insert(std::string key, CompetitorEntry entry) {
  if (index_.contains(key)) return false;
  // Must run before the append: the current size is the position the new entry is about to take,
  // and key is still needed here before it is moved from.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(entry));
  return true;
}

namespace {

struct CachedJob {
  SearchJob job;
  std::string text;
};

std::string_view store_tag(std::string_view store) { return store == kGooglePlay ? "GP" : "AS"; }

// Handles one search, cached or fetched: refreshes the cache, collects competitors, then scores,
// reports and saves the result. The order matters at the end, where the titles and metadata are
// moved out of the outcome, so whatever reads them has to come earlier.
void process_outcome(Run& run, SearchOutcome&& outcome, std::size_t done, std::size_t total) {
  const SearchJob& job = outcome.job;
  // Written again also for cached outcomes: a keyword searched daily stays cached.
  (void)run.db.set_cached_scrape(job.translated_keyword, job.language, job.store,
                                 db::cached_search_to_json(outcome.titles, outcome.metadata));

  // Titles and metadata are paired by position, so the loop stops at the shorter list. With 10
  // titles and 7 metadata entries, only the first 7 can become competitors.
  const std::size_t with_metadata = std::min(outcome.titles.size(), outcome.metadata.size());
  for (std::size_t i = 0; i < with_metadata; ++i) {
    const store::AppMetadata& m = outcome.metadata[i];
    if (!m.app_id) continue;
    run.competitor_map.insert(
        CompetitorMap::key(job.store, *m.app_id),
        CompetitorEntry{job.store, *m.app_id, outcome.titles[i], m, job.language});
  }

  // Copies what it needs from the titles and metadata, which leaves both intact for the move into
  // search_hits below.
  db::KeywordResult result = make_keyword_result(job, outcome.titles, outcome.metadata);
  const float share =
      static_cast<float>(done) / static_cast<float>(std::max<std::size_t>(total, 1));
  // done counts from 1, and total is the number of planned searches. The 5th of 10 reports 0.16 +
  // 0.3 * 0.5 = 0.31.
  run.emit("result",
           fmt::format("[{}/{}] {} '{}' [{}]: score {}", done, total, store_tag(job.store),
                       job.translated_keyword, job.language, result.opportunity_score),
           progress::kSearchResultsStart + progress::kSearchResultsSpan * share);
  if (auto saved = run.db.save_keyword_result(run.row_id(), result); !saved)
    LOG_WARN(kLogTarget, fmt::format("DB save: {}", saved.error().message));
  run.listener.on_result(result);
  // Keyed by keyword, language and store; a second outcome with the same three replaces the first.
  // job stays valid, as only the outcome's lists are moved.
  run.search_hits[{job.translated_keyword, job.language, job.store}] =
      SearchHit{std::move(outcome.titles), std::move(outcome.metadata)};
  run.results.push_back(std::move(result));
}

void store_competitors(Run& run) {
  for (const auto& [key, entry] : run.competitor_map.entries()) {
    const store::AppMetadata& m = entry.metadata;
    (void)run.db.save_competitor_app(run.row_id(), entry.app_id, entry.title, entry.store, "",
                                     m.developer, m.avg_rating, m.rating_count, m.download_count,
                                     m.category, m.store_url, entry.language,
                                     run.project_id_or_zero());
  }
}

}  // namespace

void step2_competitor_search(Run& run) {
  run.emit("step2", "Step 2/5: Finding competitors...", progress::kStep2);

  // One job per keyword pair and store: 2 languages with 5 pairs each and 2 stores give 20
  // searches.
  std::vector<SearchJob> plan;
  const std::vector<std::string> stores = run.stores();
  for (const auto& [language, pairs] : run.seed_pairs.entries())
    for (const auto& [english, translated] : pairs)
      for (const auto& store : stores)
        plan.push_back(SearchJob{language, english, translated, store});
  const std::size_t total = plan.size();

  std::vector<CachedJob> cached;
  std::vector<SearchJob> to_fetch;
  for (auto& job : plan) {
    auto entry = run.db.get_cached_scrape(job.translated_keyword, job.language, job.store,
                                          kScrapeCacheHours);
    // The outer test is whether the cache could be read, the inner one whether it held an entry. A
    // failed read is treated like a miss, so the job is fetched.
    if (entry && *entry) {
      cached.push_back(CachedJob{std::move(job), std::move(**entry)});
    } else {
      to_fetch.push_back(std::move(job));
    }
  }
  run.emit("scraping",
           fmt::format("{} total searches: {} cached, {} to fetch (3 concurrent)...", total,
                       cached.size(), to_fetch.size()),
           progress::kSearchPlan);

  SearchCounters counters;
  std::vector<SearchOutcome> fetched =
      run_store_searches(to_fetch, counters, run.search_context(), gp_search_task, as_search_task);
  run.failures.store_lookups += counters.search_error_count.load();
  // Kept for the ending of the run, which uses it to tell a scan whose searches all failed from
  // one that simply found nothing.
  run.step2_report = SearchReport{total, cached.size(), fetched.size(),
                                  counters.search_error_count.load(), counters.last_error()};

  // Cached outcomes in plan order, then fetched ones as they arrived.
  std::vector<SearchOutcome> outcomes;
  outcomes.reserve(cached.size() + fetched.size());
  for (auto& c : cached) {
    db::CachedSearch hit = db::cached_search_from_json(c.text);
    outcomes.push_back(
        SearchOutcome{std::move(c.job), std::move(hit.titles), std::move(hit.metadata)});
  }
  for (auto& f : fetched) outcomes.push_back(std::move(f));

  std::size_t done = 0;
  for (auto& outcome : outcomes) {
    // Stopping here leaves the loop but not the step: the competitors collected so far are still
    // stored below, and the results already pushed stay in run.results.
    if (run.cancelled()) break;
    ++done;
    process_outcome(run, std::move(outcome), done, total);
  }

  run.emit("step2", fmt::format("Found {} unique competitor apps.", run.competitor_map.size()),
           progress::kCompetitorsFound);
  store_competitors(run);
}

}  // namespace kavrel::scan_engine
