// The store searches of a scan: one planned search (SearchJob), the four search tasks
// (seed keywords and new keywords, each for Google Play and the App Store) with their
// pacing waits and the App Store stop rule, and the searches of one phase run in two
// bounded streams (two_streams.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/bounded.h"
#include "runtime/seams.h"
#include "scan_engine/listener.h"
#include "scan_engine/scan.h"
#include "store/store.h"

namespace kavrel::scan_engine {

// One planned store search.
struct SearchJob {
  std::string language;
  std::string english_keyword;
  std::string translated_keyword;  // the text searched
  std::string store;               // as the scan names it

  bool operator==(const SearchJob&) const = default;
};

// A search that returned: the job with the titles and metadata of its apps, in store order.
struct SearchOutcome {
  SearchJob job;
  std::vector<std::string> titles;
  std::vector<store::AppMetadata> metadata;
};

// Counters shared by all search tasks of one phase (step 2, or step 5's new keywords). Each
// phase starts with fresh ones.
struct SearchCounters {
  std::atomic<std::uint32_t> search_error_count{0};
  std::atomic<std::uint32_t> as_failure_streak{0};
  std::atomic<bool> as_rate_limited{false};
  std::atomic<std::uint32_t> new_kw_searches_done{0};
  // The number of new-keyword searches planned, for their progress messages.
  std::uint32_t new_kw_total = 0;

  // The latest failure text of the phase (for the message of a scan that found nothing).
  void record_error(const std::string& error);
  std::string last_error() const;

 private:
  mutable std::mutex mutex_;
  std::string last_error_;
};

// What a task needs besides its job and counters.
struct SearchContext {
  const StoreReaders& readers;  // complete (see with_real_readers)
  runtime::Sleeper& sleeper;
  runtime::Rng& rng;
  ScanListener& listener;  // the new-keyword tasks' progress messages
};

// Pacing: 100 + (r mod 200) ms before a Google Play search, 3000 + (r mod 2000) ms before an
// App Store search.
inline constexpr std::int64_t kGpWaitMinMs = 100;
inline constexpr std::int64_t kGpWaitSpreadMs = 200;
inline constexpr std::int64_t kAsWaitMinMs = 3000;
inline constexpr std::int64_t kAsWaitSpreadMs = 2000;
// Searches in flight at once per store.
inline constexpr std::size_t kGpSearchesInFlight = 3;
inline constexpr std::size_t kAsSearchesInFlight = 1;
// App Store failures in a row after which the remaining App Store searches are skipped.
inline constexpr std::uint32_t kAsFailureStreakLimit = 3;

// Step 2. Failures count in search_error_count and are logged; the App Store task also
// grows the failure streak and obeys the stop rule. Nothing when the search failed or was
// skipped.
std::optional<SearchOutcome> gp_search_task(const SearchJob& job, SearchCounters& counters,
                                            const SearchContext& context);
std::optional<SearchOutcome> as_search_task(const SearchJob& job, SearchCounters& counters,
                                            const SearchContext& context);

// Step 5. Failures are dropped silently (the App Store one only grows the streak); every
// finished request counts in new_kw_searches_done, with a progress message at every 20th
// and at the planned total. A skipped App Store task counts but says nothing.
std::optional<SearchOutcome> gp_new_keyword_search_task(const SearchJob& job,
                                                        SearchCounters& counters,
                                                        const SearchContext& context);
std::optional<SearchOutcome> as_new_keyword_search_task(const SearchJob& job,
                                                        SearchCounters& counters,
                                                        const SearchContext& context);

// The seed-keyword (or new-keyword) searches of one phase: Google Play jobs (store exactly
// "Google Play") 3 at a time, all others 1 at a time, both streams at once. The outcomes in
// the order they arrived.
std::vector<SearchOutcome> run_store_searches(
    const std::vector<SearchJob>& jobs, SearchCounters& counters, const SearchContext& context,
    std::optional<SearchOutcome> (*gp_task)(const SearchJob&, SearchCounters&,
                                            const SearchContext&),
    std::optional<SearchOutcome> (*as_task)(const SearchJob&, SearchCounters&,
                                            const SearchContext&));

}  // namespace kavrel::scan_engine
