/*
 * Runs the store searches of one phase. run_store_searches splits the planned jobs into a Google
 * Play queue and a queue for the rest, then feeds both to run_two_streams with the two task
 * functions its caller picked. A task pauses for a random time, calls its store's reader and turns
 * a hit into a SearchOutcome; a failed or skipped search yields nothing. Tasks run on more than
 * one thread and share one SearchCounters, through which failures in the App Store stream end that
 * stream's later work.
 */
#include "scan_engine/search_tasks.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "logging/log.h"
#include "scan_engine/progress.h"
#include "scan_engine/two_streams.h"

namespace kavrel::scan_engine {
namespace {

constexpr std::string_view kTarget = "kavrel::scan_engine";

// The random part is drawn from 0 to spread_ms - 1: with 3000 and 2000, a draw of 1999 gives a
// wait of 4999 ms. spread_ms must be at least 1.
void wait_ms(const SearchContext& context, std::int64_t min_ms, std::int64_t spread_ms) {
  const std::int64_t r = context.rng.uniform_int(0, spread_ms - 1);
  context.sleeper.sleep_for(std::chrono::milliseconds(min_ms + r));
}

SearchOutcome outcome_of(const SearchJob& job, gp_http::StoreSearchResult&& found) {
  return SearchOutcome{job, std::move(found.titles), std::move(found.metadata)};
}

// The App Store stop rule: after three failures in a row every later App Store task of the
// phase ends at once. The first task that sees it says so once.
bool app_store_stopped(SearchCounters& counters, std::string_view warning) {
  // The streak counts failures since the last success, so fail, fail, success, fail leaves it at
  // 1. Once it reaches 3 no App Store search starts, so nothing is left to reset it and the stop
  // lasts for the phase.
  if (counters.as_failure_streak.load() < kAsFailureStreakLimit) return false;
  // exchange returns the previous value, so the warning is logged only by the task that flips the
  // flag.
  if (!counters.as_rate_limited.exchange(true)) LOG_WARN(kTarget, warning);
  return true;
}

void count_new_keyword_search(SearchCounters& counters, const SearchContext& context) {
  // fetch_add returns the old count; adding 1 gives each finished search its own number, even when
  // two finish together. With 45 planned, numbers 20, 40 and 45 send a message.
  const std::uint32_t n = counters.new_kw_searches_done.fetch_add(1) + 1;
  const std::uint32_t total = counters.new_kw_total;
  if (n % 20 == 0 || n == total) {
    const float share = static_cast<float>(n) / static_cast<float>(std::max(total, 1u));
    context.listener.emit(
        "scraping", fmt::format("[{}/{}] new-kw searches done...", n, total),
        progress::kNewKeywordSearchesStart + progress::kNewKeywordSearchesSpan * share);
  }
}

}  // namespace

// Both streams may report at once and a std::string is not atomic, hence the lock; the later
// caller wins.
void SearchCounters::record_error(const std::string& error) {
  std::lock_guard lock(mutex_);
  last_error_ = error;
}

// Returns a copy made under the lock, so the caller's text cannot change while a task records
// another error.
std::string SearchCounters::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

std::optional<SearchOutcome> gp_search_task(const SearchJob& job, SearchCounters& counters,
                                            const SearchContext& context) {
  wait_ms(context, kGpWaitMinMs, kGpWaitSpreadMs);
  auto found = context.readers.search_google_play(job.translated_keyword, job.language);
  if (!found) {
    counters.search_error_count.fetch_add(1);
    counters.record_error(found.error());
    LOG_WARN(kTarget, fmt::format("GP error '{}' [{}]: {}", job.translated_keyword, job.language,
                                  found.error()));
    return std::nullopt;
  }
  return outcome_of(job, std::move(*found));
}

std::optional<SearchOutcome> as_search_task(const SearchJob& job, SearchCounters& counters,
                                            const SearchContext& context) {
  // Checked before the pause, so a skipped job does not cost its 3 to 5 seconds.
  if (app_store_stopped(counters, "App Store rate limited — skipping remaining AS searches"))
    return std::nullopt;
  wait_ms(context, kAsWaitMinMs, kAsWaitSpreadMs);
  auto found = context.readers.search_app_store(job.translated_keyword, job.language);
  if (!found) {
    counters.search_error_count.fetch_add(1);
    counters.as_failure_streak.fetch_add(1);
    counters.record_error(found.error());
    LOG_WARN(kTarget, fmt::format("AS error '{}' [{}]: {}", job.translated_keyword, job.language,
                                  found.error()));
    return std::nullopt;
  }
  // Any success clears the streak: only failures in a row lead to the stop.
  counters.as_failure_streak.store(0);
  return outcome_of(job, std::move(*found));
}

std::optional<SearchOutcome> gp_new_keyword_search_task(const SearchJob& job,
                                                        SearchCounters& counters,
                                                        const SearchContext& context) {
  wait_ms(context, kGpWaitMinMs, kGpWaitSpreadMs);
  auto found = context.readers.search_google_play(job.translated_keyword, job.language);
  // Counted before the result is looked at, so failed searches also move the progress towards
  // new_kw_total.
  count_new_keyword_search(counters, context);
  if (!found) return std::nullopt;
  return outcome_of(job, std::move(*found));
}

std::optional<SearchOutcome> as_new_keyword_search_task(const SearchJob& job,
                                                        SearchCounters& counters,
                                                        const SearchContext& context) {
  if (app_store_stopped(counters,
                        "App Store rate limited — skipping remaining new-kw AS searches")) {
    // Raises the count directly rather than through count_new_keyword_search, which could send a
    // message for a search that never ran.
    counters.new_kw_searches_done.fetch_add(1);
    return std::nullopt;
  }
  wait_ms(context, kAsWaitMinMs, kAsWaitSpreadMs);
  auto found = context.readers.search_app_store(job.translated_keyword, job.language);
  count_new_keyword_search(counters, context);
  if (!found) {
    counters.as_failure_streak.fetch_add(1);
    return std::nullopt;
  }
  counters.as_failure_streak.store(0);
  return outcome_of(job, std::move(*found));
}

std::vector<SearchOutcome> run_store_searches(
    const std::vector<SearchJob>& jobs, SearchCounters& counters, const SearchContext& context,
    std::optional<SearchOutcome> (*gp_task)(const SearchJob&, SearchCounters&,
                                            const SearchContext&),
    std::optional<SearchOutcome> (*as_task)(const SearchJob&, SearchCounters&,
                                            const SearchContext&)) {
  // The queues hold pointers into jobs, which must stay unchanged during the call; run_two_streams
  // joins its thread before it returns, so no task outlives them.
  std::vector<const SearchJob*> gp_queue;
  std::vector<const SearchJob*> as_queue;
  for (const SearchJob& job : jobs)
    (job.store == kGooglePlay ? gp_queue : as_queue).push_back(&job);

  std::vector<SearchOutcome> outcomes;
  outcomes.reserve(jobs.size());
  // The tasks run in parallel, but run_two_streams calls on_value under its own mutex, so outcomes
  // needs no lock here. Each job adds at most one outcome, so the reserved size is enough.
  run_two_streams<SearchOutcome>(
      gp_queue.size(), kGpSearchesInFlight,
      [&](std::size_t i) { return gp_task(*gp_queue[i], counters, context); }, as_queue.size(),
      kAsSearchesInFlight, [&](std::size_t i) { return as_task(*as_queue[i], counters, context); },
      [&](SearchOutcome&& outcome) { outcomes.push_back(std::move(outcome)); });
  return outcomes;
}

}  // namespace kavrel::scan_engine
