// Bounded concurrency: N jobs at a time, each on its own thread (never on the task pool,
// so jobs may themselves wait on pool work or on other bounded runs without deadlock),
// results handed over as they finish.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/cancel.h"

namespace kavrel::runtime {

// When to stop starting jobs: never (default), when an atomic flag is true, when a token
// is cancelled, or when a predicate says so. The atomic and the predicate's captures are
// referenced, not copied: they must outlive the run.
class StopCondition {
 public:
  StopCondition() = default;
  StopCondition(const std::atomic<bool>& stop_when_true)
      : check_([flag = &stop_when_true] { return flag->load(); }) {}
  StopCondition(CancelToken token) : check_([token] { return token.is_cancelled(); }) {}
  StopCondition(std::function<bool()> predicate) : check_(std::move(predicate)) {}

  bool should_stop() const { return check_ && check_(); }

 private:
  std::function<bool()> check_;
};

struct BoundedSummary {
  std::size_t started = 0;   // jobs that were started
  std::size_t finished = 0;  // jobs that finished (always == started on return)
  bool stopped = false;      // the stop condition held before every job was started
};

// Runs job(0) .. job(count - 1), at most `limit` (>= 1) at once, each on a thread of its
// own. Before each start the stop condition, and the caller's cancellation (CancelScope), are
// checked; once either holds, nothing more is started, and the jobs already running are
// waited for. Each job runs under the caller's cancellation, so its transfers and waits end
// early when that work is cancelled.
//
// on_done(index, result) (on_done(index) for void jobs) is called on the calling thread,
// one call at a time, in the order the jobs finish. `job` is called from several threads
// at once and must be safe for that.
//
// A job that throws stops further starts; after the running jobs are finished (and their
// results delivered) the first exception is rethrown. The same holds for on_done.
template <class JobFn, class OnDone>
BoundedSummary run_bounded(std::size_t count, std::size_t limit, JobFn&& job, OnDone&& on_done,
                           const StopCondition& stop = {}) {
  using R = std::invoke_result_t<JobFn&, std::size_t>;
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  struct Done {
    std::size_t index = 0;
    std::optional<Value> value;
    std::exception_ptr error;
  };

  if (limit == 0) limit = 1;
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<Done> done;
  std::vector<std::thread> threads(count);

  BoundedSummary summary;
  std::exception_ptr first_error;
  std::size_t running = 0;
  std::size_t next = 0;
  const CancelCheck work_cancelled = current_cancel_check();

  while (true) {
    while (!first_error && !summary.stopped && running < limit && next < count) {
      if (stop.should_stop() || (work_cancelled && work_cancelled())) {
        summary.stopped = true;
        break;
      }
      const std::size_t index = next;
      try {
        threads[index] = std::thread([&, index] {
          const CancelScope scope(work_cancelled);
          Done d;
          d.index = index;
          try {
            if constexpr (std::is_void_v<R>) {
              job(index);
              d.value.emplace();
            } else {
              d.value.emplace(job(index));
            }
          } catch (...) {
            d.error = std::current_exception();
          }
          std::lock_guard lock(mutex);
          done.push_back(std::move(d));
          finished.notify_one();
        });
      } catch (...) {
        first_error = std::current_exception();
        break;
      }
      ++next;
      ++running;
      ++summary.started;
    }
    if (running == 0) break;

    Done d;
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return !done.empty(); });
      d = std::move(done.front());
      done.pop_front();
    }
    threads[d.index].join();
    --running;
    ++summary.finished;
    if (d.error) {
      if (!first_error) first_error = d.error;
      continue;
    }
    try {
      if constexpr (std::is_void_v<R>) {
        on_done(d.index);
      } else {
        on_done(d.index, std::move(*d.value));
      }
    } catch (...) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  if (first_error) std::rethrow_exception(first_error);
  return summary;
}

// The same over a list of callables: jobs[i]() runs as job i.
template <class Job, class OnDone>
BoundedSummary run_bounded_jobs(std::size_t limit, std::vector<Job>& jobs, OnDone&& on_done,
                                const StopCondition& stop = {}) {
  return run_bounded(
      jobs.size(), limit, [&jobs](std::size_t i) { return jobs[i](); },
      std::forward<OnDone>(on_done), stop);
}

}  // namespace kavrel::runtime
