// The two bounded streams the store work of a scan runs in: the Google Play side and the
// App Store side at once, each with its own limit of jobs in flight. Step 2's and step 5's
// searches and step 5's volume probes run through it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "runtime/bounded.h"

namespace kavrel::scan_engine {

// Runs two bounded streams at once: gp_job(0..gp_count-1) with at most `gp_limit` in flight
// and as_job(0..as_count-1) with at most `as_limit`. Every value is handed to `on_value`,
// one call at a time, in the order the jobs finish. A job that returns nothing hands over
// nothing. Once `stop` holds, or the caller's work is cancelled (runtime::CancelScope), no
// further job starts; the running ones are waited for.
// Returns when both streams are exhausted.
template <class T>
void run_two_streams(std::size_t gp_count, std::size_t gp_limit,
                     const std::function<std::optional<T>(std::size_t)>& gp_job,
                     std::size_t as_count, std::size_t as_limit,
                     const std::function<std::optional<T>(std::size_t)>& as_job,
                     const std::function<void(T&&)>& on_value,
                     const runtime::StopCondition& stop = {}) {
  std::mutex deliver_mutex;
  auto deliver = [&](std::size_t, std::optional<T> value) {
    if (!value) return;
    std::lock_guard lock(deliver_mutex);
    on_value(std::move(*value));
  };

  // The App Store side runs beside the Google Play side, which runs on this thread.
  std::exception_ptr as_error;
  std::thread as_side;
  if (as_count > 0) {
    as_side = std::thread([&, work_cancelled = runtime::current_cancel_check()] {
      const runtime::CancelScope scope(work_cancelled);
      try {
        runtime::run_bounded(as_count, as_limit, as_job, deliver, stop);
      } catch (...) {
        as_error = std::current_exception();
      }
    });
  }
  std::exception_ptr gp_error;
  try {
    if (gp_count > 0) runtime::run_bounded(gp_count, gp_limit, gp_job, deliver, stop);
  } catch (...) {
    gp_error = std::current_exception();
  }
  if (as_side.joinable()) as_side.join();
  if (gp_error) std::rethrow_exception(gp_error);
  if (as_error) std::rethrow_exception(as_error);
}

}  // namespace kavrel::scan_engine
