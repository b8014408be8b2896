// How close a scan's store searches come to what their pacing and concurrency limits allow.
//
// A scan of 10 keywords x 3 languages against fake stores that answer each search after
// 100 ms. The searches are paced by the scan's own waits (fixed here at the middle of their
// ranges: 200 ms before a Google Play search, 4000 ms before an App Store search) and run
// at most 3 (Google Play) and 1 (App Store) at a time, so the ideal time of the search phase
// is:
//   Google Play: ceil(30 / 3) x (200 ms + 100 ms)        = 3.0 s
//   App Store:   30 x (4000 ms + 100 ms), one at a time   = 123 s
// Cases:
//   GooglePlayOnly      real waits, ideal 3.0 s
//   BothStoresScaled    the scan's waits cut to a tenth (store answers still 100 ms):
//                       ideal max(10 x 0.12 s, 30 x 0.5 s) = 15 s
//   BothStoresFull      real waits (ideal 123 s); only with KAVREL_BENCH_SCAN_FULL=1
// Reported: the searches (from "Step 2/5" to the first processed result: all searches are
// gathered before processing starts), the whole of step 2 (results and competitors stored
// too, up to "Found N unique competitor apps."), the whole run, the ideal, and the ratio
// searches / ideal. The later steps read fake details and suggestions answering after
// 100 ms too (the whole run includes their volume probes); bench_scan_full measures them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "scan_engine/scan_engine.h"
#include "support/timed_scan.h"

namespace {

using namespace kavrel;
using Clock = std::chrono::steady_clock;

constexpr auto kStoreLatency = std::chrono::milliseconds(100);

// Notes when the search phase starts and ends.
class TimingListener final : public scan_engine::ScanListener {
 public:
  void emit(std::string_view step, std::string_view message, float) override {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (step == "step2" && message.starts_with("Step 2/5")) started_ = now;
    // The searches are all gathered before the first result is processed.
    if (step == "result" && !searched_) searched_ = now;
    if (step == "step2" && message.starts_with("Found ")) ended_ = now;
  }
  // From the start of step 2 to its end, results stored included.
  double phase_seconds() const { return between(started_, ended_); }
  // From the start of step 2 to the first processed result: the searches alone.
  double search_seconds() const { return between(started_, searched_); }

 private:
  double between(const std::optional<Clock::time_point>& a,
                 const std::optional<Clock::time_point>& b) const {
    std::lock_guard lock(mutex_);
    if (!a || !b) return NAN;
    return std::chrono::duration<double>(*b - *a).count();
  }

  mutable std::mutex mutex_;
  std::optional<Clock::time_point> started_, searched_, ended_;
};

gp_http::StoreSearchResult fake_answer(std::string_view keyword, std::string_view language,
                                       std::string_view store) {
  std::this_thread::sleep_for(kStoreLatency);
  gp_http::StoreSearchResult r;
  r.keyword = keyword;
  r.language = language;
  r.store = store;
  for (int i = 0; i < 10; ++i) {
    r.titles.push_back(std::string(keyword) + " app " + std::to_string(i));
    store::AppMetadata m;
    m.app_id = std::string(keyword) + "." + std::to_string(i);
    m.rating_count = 1000;
    r.metadata.push_back(m);
  }
  return r;
}

void run_case(benchmark::State& state, std::optional<std::string> store, int wait_divisor,
              double ideal_seconds) {
  std::vector<std::string> keywords;
  for (int i = 0; i < 10; ++i) keywords.push_back("keyword " + std::to_string(i));

  double phase_total = 0.0;
  double search_total = 0.0;
  double run_total = 0.0;
  int runs = 0;
  scan_engine::ScanSeams seams;
  seams.readers.search_google_play = [](std::string_view k, std::string_view l) {
    return std::expected<gp_http::StoreSearchResult, std::string>(fake_answer(k, l, "Google Play"));
  };
  seams.readers.search_app_store = [](std::string_view k, std::string_view l) {
    return std::expected<gp_http::StoreSearchResult, std::string>(fake_answer(k, l, "App Store"));
  };
  seams.readers.gp_cookies_cached = [] { return true; };
  seams.readers.fetch_gp_app_detail = [](std::string_view id, std::string_view) {
    std::this_thread::sleep_for(kStoreLatency);
    return std::expected<gp_http::AppDetail, std::string>(
        gp_http::AppDetail{{}, std::string(id), std::string(id), "", "Google Play", {}});
  };
  seams.readers.fetch_gp_reviews = [](std::string_view, std::string_view, std::uint8_t,
                                      std::uint32_t) {
    std::this_thread::sleep_for(kStoreLatency);
    return std::expected<std::vector<gp_http::StoreReview>, std::string>(
        std::vector<gp_http::StoreReview>{});
  };
  seams.readers.fetch_app_store_detail = [](std::string_view id, std::string_view) {
    std::this_thread::sleep_for(kStoreLatency);
    return std::expected<gp_http::AppDetail, std::string>(
        gp_http::AppDetail{{}, std::string(id), std::string(id), "", "App Store", {}});
  };
  seams.readers.google_play_suggestions = [](std::string_view, std::string_view) {
    std::this_thread::sleep_for(kStoreLatency);
    return std::expected<std::vector<std::string>, std::string>(std::vector<std::string>{});
  };
  // The App Store probe: its own wait, then one search.
  seams.readers.estimate_as_volume = [](std::string_view, std::string_view, runtime::Sleeper& s,
                                        runtime::Rng& r) {
    s.sleep_for(std::chrono::milliseconds(3000 + r.uniform_int(0, 1999)));
    std::this_thread::sleep_for(kStoreLatency);
    return 15.0;
  };

  scan_engine::ScanRequest request;
  request.idea = "benchmark";
  request.languages = {"en", "de", "fr"};
  request.custom_keywords = keywords;
  request.store = store;

  for (auto _ : state) {
    TimingListener listener;
    auto scan = bench::run_timed_scan(state, "/tmp/kavrel-bench-scan-XXXXXX", request, listener,
                                      seams, wait_divisor, /*fresh_home=*/false);
    if (!scan) break;
    phase_total += listener.phase_seconds();
    search_total += listener.search_seconds();
    run_total += scan->seconds;
    ++runs;
  }
  if (runs == 0) return;
  const double searches = search_total / runs;
  state.counters["ideal_s"] = ideal_seconds;
  state.counters["searches_s"] = searches;
  state.counters["step2_s"] = phase_total / runs;
  state.counters["whole_run_s"] = run_total / runs;
  state.counters["ratio"] = searches / ideal_seconds;
}

void BM_ScanGooglePlayOnly(benchmark::State& state) {
  run_case(state, std::string("Google Play"), 1, 10 * 0.3);
}
BENCHMARK(BM_ScanGooglePlayOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

void BM_ScanBothStoresScaled(benchmark::State& state) {
  run_case(state, std::nullopt, 10, std::max(10 * (0.02 + 0.1), 30 * (0.4 + 0.1)));
}
BENCHMARK(BM_ScanBothStoresScaled)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_ScanBothStoresFull(benchmark::State& state) {
  if (bench::full_waits_asked(state, "set KAVREL_BENCH_SCAN_FULL=1 to run (about two minutes)"))
    run_case(state, std::nullopt, 1, std::max(10 * 0.3, 30 * 4.1));
}
BENCHMARK(BM_ScanBothStoresFull)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
