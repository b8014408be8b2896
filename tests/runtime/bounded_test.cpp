#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace kavrel::runtime {
namespace {

// Jobs that block until the test releases them one by one, so the order of completion and
// the number running at once are decided by the test, not by timing.
class Gate {
 public:
  // Called by job `i`: marks it running, waits for its release.
  void run(std::size_t i) {
    std::unique_lock lock(mutex_);
    running_.insert(i);
    ++started_;
    max_running_ = std::max(max_running_, running_.size());
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_.count(i) > 0; });
    running_.erase(i);
  }

  // Called by on_done.
  void delivered(std::size_t i) {
    std::lock_guard lock(mutex_);
    delivered_.push_back(i);
    changed_.notify_all();
  }

  // Waits until exactly `started` jobs have started and every released job was delivered,
  // checks which are running, then releases `i`.
  void release_when(std::size_t started, const std::set<std::size_t>& running, std::size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return started_ == started && delivered_.size() == released_.size() &&
             running_.size() == running.size();
    });
    EXPECT_EQ(running_, running);
    released_.insert(i);
    changed_.notify_all();
  }

  std::vector<std::size_t> delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  std::size_t max_running() const {
    std::lock_guard lock(mutex_);
    return max_running_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::size_t> running_;
  std::set<std::size_t> released_;
  std::vector<std::size_t> delivered_;
  std::size_t started_ = 0;
  std::size_t max_running_ = 0;
};

TEST(RunBounded, AtMostNAtOnceAndResultsInCompletionOrder) {
  Gate gate;
  std::thread controller([&] {
    // Three start; finishing one lets exactly one more start.
    gate.release_when(3, {0, 1, 2}, 2);
    gate.release_when(4, {0, 1, 3}, 0);
    gate.release_when(5, {1, 3, 4}, 3);
    gate.release_when(6, {1, 4, 5}, 1);
    gate.release_when(6, {4, 5}, 5);
    gate.release_when(6, {4}, 4);
  });
  std::vector<std::pair<std::size_t, int>> results;
  const BoundedSummary summary = run_bounded(
      6, 3,
      [&](std::size_t i) {
        gate.run(i);
        return static_cast<int>(i) * 10;
      },
      [&](std::size_t i, int value) {
        results.emplace_back(i, value);
        gate.delivered(i);
      });
  controller.join();

  EXPECT_EQ(gate.delivered(), (std::vector<std::size_t>{2, 0, 3, 1, 5, 4}));
  EXPECT_EQ(results.front(), (std::pair<std::size_t, int>{2, 20}));
  EXPECT_EQ(gate.max_running(), 3u);
  EXPECT_EQ(summary.started, 6u);
  EXPECT_EQ(summary.finished, 6u);
  EXPECT_FALSE(summary.stopped);
}

TEST(RunBounded, NeverExceedsTheLimitUnderLoad) {
  for (std::size_t limit : {1u, 2u, 5u}) {
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    std::size_t done = 0;
    run_bounded(
        40, limit,
        [&](std::size_t) {
          const int now = ++active;
          int seen = peak.load();
          while (now > seen && !peak.compare_exchange_weak(seen, now)) {
          }
          for (int k = 0; k < 100; ++k) std::this_thread::yield();
          --active;
        },
        [&](std::size_t) { ++done; });
    EXPECT_LE(peak.load(), static_cast<int>(limit));
    EXPECT_EQ(done, 40u);
  }
}

TEST(RunBounded, StopFlagPreventsFurtherStarts) {
  std::atomic<bool> stop{false};
  std::vector<std::size_t> seen;
  const BoundedSummary summary = run_bounded(
      10, 1, [](std::size_t i) { return i; },
      [&](std::size_t i, std::size_t) {
        seen.push_back(i);
        if (i == 1) stop = true;
      },
      stop);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(summary.started, 2u);
  EXPECT_EQ(summary.finished, 2u);
  EXPECT_TRUE(summary.stopped);
}

TEST(RunBounded, StopConditionsFromTokenAndPredicate) {
  CancelToken token;
  token.cancel();
  std::size_t calls = 0;
  auto job = [](std::size_t) { return 1; };
  auto on_done = [&](std::size_t, int) { ++calls; };

  BoundedSummary summary = run_bounded(5, 2, job, on_done, token);
  EXPECT_EQ(summary.started, 0u);
  EXPECT_TRUE(summary.stopped);

  // The window's flag is "running": stop once it is cleared.
  std::atomic<bool> running{true};
  summary = run_bounded(
      5, 1, job,
      [&](std::size_t i, int) {
        ++calls;
        if (i == 2) running = false;
      },
      StopCondition([&] { return !running.load(); }));
  EXPECT_EQ(summary.started, 3u);
  EXPECT_EQ(calls, 3u);

  // Stopping after the last start changes nothing.
  summary = run_bounded(2, 2, job, on_done, StopCondition([] { return false; }));
  EXPECT_EQ(summary.started, 2u);
  EXPECT_FALSE(summary.stopped);
}

// The caller's cancellation (a scan's stop) stops the starts like a stop condition, and each
// job runs under it, so that what the job does below (a transfer, a wait) sees it too.
TEST(RunBounded, TheCallersCancellationStopsStartsAndReachesTheJobs) {
  std::atomic<bool> cancelled{false};
  const CancelScope scope([&cancelled] { return cancelled.load(); });
  std::vector<bool> job_saw_cancel;
  const BoundedSummary summary = run_bounded(
      10, 1,
      [](std::size_t) {
        return static_cast<bool>(current_cancel_check()) && !current_work_cancelled();
      },
      [&](std::size_t i, bool has_scope) {
        job_saw_cancel.push_back(has_scope);
        if (i == 2) cancelled = true;
      });
  EXPECT_EQ(job_saw_cancel, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(summary.started, 3u);
  EXPECT_TRUE(summary.stopped);

  // The scope ends with its owner: this thread's work can no longer be cancelled.
  std::optional<bool> outside;
  std::thread([&] { outside = static_cast<bool>(current_cancel_check()); }).join();
  EXPECT_EQ(outside, false);
}

// A real wait of cancelled work ends early (the waits between store requests of a stopped
// scan): the hour-long waits below return only because the work is cancelled.
TEST(RealSleeper, WaitsOfCancelledWorkEnd) {
  RealSleeper sleeper;
  const CancelScope scope([] { return true; });
  sleeper.sleep_for(std::chrono::hours(1));
  EXPECT_FALSE(sleeper.sleep_for(std::chrono::hours(1), CancelToken()));

  std::atomic<bool> cancelled{false};
  std::optional<bool> full_length;
  std::thread waiter([&] {
    const CancelScope inner([&cancelled] { return cancelled.load(); });
    full_length = sleeper.sleep_for(std::chrono::hours(1), CancelToken());
  });
  cancelled = true;
  waiter.join();
  EXPECT_EQ(full_length, false);
}

TEST(RunBounded, EdgeCountsAndLimits) {
  std::size_t calls = 0;
  BoundedSummary summary = run_bounded(
      0, 3, [](std::size_t) { return 0; }, [&](std::size_t, int) { ++calls; });
  EXPECT_EQ(summary.started, 0u);
  EXPECT_EQ(calls, 0u);

  // A limit of 0 runs one at a time rather than nothing.
  summary = run_bounded(
      3, 0, [](std::size_t) { return 0; }, [&](std::size_t, int) { ++calls; });
  EXPECT_EQ(summary.finished, 3u);
  EXPECT_EQ(calls, 3u);

  // A limit above the count is fine.
  summary = run_bounded(
      2, 50, [](std::size_t) { return 0; }, [&](std::size_t, int) { ++calls; });
  EXPECT_EQ(summary.finished, 2u);
}

TEST(RunBounded, MoveOnlyResultsAndListOfJobs) {
  std::vector<std::unique_ptr<int>> out(3);
  run_bounded(
      3, 2, [](std::size_t i) { return std::make_unique<int>(static_cast<int>(i) + 1); },
      [&](std::size_t i, std::unique_ptr<int> v) { out[i] = std::move(v); });
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(out[i]);
    EXPECT_EQ(*out[i], static_cast<int>(i) + 1);
  }

  std::vector<std::function<std::string()>> jobs = {[] { return std::string("a"); },
                                                    [] { return std::string("b"); }};
  std::set<std::string> got;
  run_bounded_jobs(2, jobs, [&](std::size_t, std::string s) { got.insert(s); });
  EXPECT_EQ(got, (std::set<std::string>{"a", "b"}));
}

TEST(RunBounded, AJobThatThrowsStopsStartsAndRethrowsAfterTheOthers) {
  std::vector<std::size_t> delivered;
  std::atomic<int> started{0};
  EXPECT_THROW(run_bounded(
                   5, 1,
                   [&](std::size_t i) {
                     ++started;
                     if (i == 1) throw std::runtime_error("job failed");
                     return i;
                   },
                   [&](std::size_t i, std::size_t) { delivered.push_back(i); }),
               std::runtime_error);
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(delivered, (std::vector<std::size_t>{0}));

  EXPECT_THROW(run_bounded(
                   3, 1, [](std::size_t i) { return i; },
                   [](std::size_t, std::size_t) { throw std::logic_error("callback failed"); }),
               std::logic_error);
}

TEST(RunBounded, NestedInsideAFullPoolDoesNotDeadlock) {
  // The only pool worker waits on a bounded run whose jobs wait on another bounded run:
  // none of them needs a pool worker, so this finishes.
  TaskPool pool(1);
  auto outer = pool.submit([] {
    std::atomic<int> total{0};
    run_bounded(
        3, 2,
        [&](std::size_t) {
          std::atomic<int> inner{0};
          run_bounded(
              4, 2, [](std::size_t) { return 1; }, [&](std::size_t, int v) { inner += v; });
          return inner.load();
        },
        [&](std::size_t, int v) { total += v; });
    return total.load();
  });
  EXPECT_EQ(outer.get(), 12);
}

}  // namespace
}  // namespace kavrel::runtime
