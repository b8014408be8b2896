// The run-and-time step the scan benchmarks share: one whole scan in a database of its own,
// paced by the scan's own waits cut to a fraction, timed as the iteration's time.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "db/database.h"
#include "runtime/fakes.h"
#include "runtime/seams.h"
#include "scan_engine/scan_engine.h"
#include "support/scaled_sleeper.h"

namespace kavrel::bench {

// The cases with the scan's waits in full run only with KAVREL_BENCH_SCAN_FULL=1; otherwise
// the case is skipped with `skip_message` and false comes back.
inline bool full_waits_asked(benchmark::State& state, const char* skip_message) {
  const char* full = std::getenv("KAVREL_BENCH_SCAN_FULL");
  if (full != nullptr && std::string_view(full) == "1") return true;
  state.SkipWithError(skip_message);
  for (auto _ : state) {
  }
  return false;
}

struct TimedScan {
  scan_engine::ScanOutcome outcome;
  double seconds = 0.0;
};

// Runs one scan in a fresh folder made from `dir_template` (mkdtemp form), the database
// migrated there, waits slept for 1/wait_divisor of their length and every random pick at the
// middle of its range. With `fresh_home` the folder is HOME too and the sleeper and rng are
// the runtime's defaults for the run, for the readers that wait on their own. The folder goes
// whatever happens. On failure the case is skipped with the error and nothing comes back.
inline std::optional<TimedScan> run_timed_scan(benchmark::State& state, std::string dir_template,
                                               const scan_engine::ScanRequest& request,
                                               scan_engine::ScanListener& listener,
                                               scan_engine::ScanSeams seams, int wait_divisor,
                                               bool fresh_home) {
  const char* dir = mkdtemp(dir_template.data());
  if (dir == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return std::nullopt;
  }
  struct RemoveDir {
    const char* dir;
    ~RemoveDir() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } remove_dir{dir};
  if (fresh_home) setenv("HOME", dir, 1);   // default settings, nothing cached from earlier
  auto database = db::Database::init(dir);  // closed before the folder goes
  if (!database) {
    state.SkipWithError(database.error().message.c_str());
    return std::nullopt;
  }

  ScaledSleeper sleeper(wait_divisor);
  runtime::FixedRng rng(0.5);
  std::optional<runtime::ScopedDefaultSleeper> default_sleeper;
  std::optional<runtime::ScopedDefaultRng> default_rng;
  if (fresh_home) {
    default_sleeper.emplace(sleeper);
    default_rng.emplace(rng);
  }
  seams.sleeper = &sleeper;
  seams.rng = &rng;

  const auto start = std::chrono::steady_clock::now();
  auto outcome = scan_engine::run_full_scan(request, *database, listener, seams);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetIterationTime(seconds);
  if (!outcome) {
    state.SkipWithError(outcome.error().c_str());
    return std::nullopt;
  }
  return TimedScan{std::move(*outcome), seconds};
}

}  // namespace kavrel::bench
