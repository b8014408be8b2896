/*
 * Tests the worker pool and the cancel token, then the sleeper, clock and random source that code
 * obtains as replaceable defaults. Blocking behaviour is checked with a latch and with waits of an
 * hour or more, which end in time only if the code under test wakes them, so a regression there
 * can show as a hang instead of a failed check. Scoped guards swap fakes in for the defaults and
 * put the previous object back when they end, so a fake must outlive its guard. The remaining
 * tests pin down the exact answers of the fakes themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/fakes.h"
#include "runtime/runtime.h"

namespace kavrel::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsTasksAndReturnsResults) {
  TaskPool pool(3);
  EXPECT_EQ(pool.size(), 3u);
  std::vector<std::future<int>> futures;
  for (int i = 0; i < 50; ++i) futures.push_back(pool.submit([i] { return i * i; }));
  // Each future belongs to one task, so reading them in submission order gives i * i whichever
  // worker ran it and whenever it finished.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(futures[i].get(), i * i);

  // The return type is spelled out because a lambda that only throws would be deduced as void. The
  // exception is kept in the future and rethrown by get().
  auto failing = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);

  // The pool still works after a task threw.
  EXPECT_EQ(pool.submit([] { return std::string("ok"); }).get(), "ok");
}

TEST(TaskPool, OneWorkerRunsInOrderAndDestructorRunsWhatIsQueued) {
  std::vector<int> order;
  std::mutex mutex;
  {
    TaskPool pool(0);  // clamped to one worker
    EXPECT_EQ(pool.size(), 1u);
    for (int i = 0; i < 20; ++i) {
      // The futures are dropped, so nothing here waits for the tasks except the pool's destructor
      // at the end of the block. order and mutex are declared outside it and outlive the tasks.
      pool.submit([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
      });
    }
  }
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskPool, StartsWorkersAsJobsArriveUpToItsSize) {
  // Workers start on demand: three jobs that each wait for the other two can only finish
  // if the pool started a worker for every one of them.
  TaskPool pool(3);
  std::latch all_running(3);
  std::vector<std::future<void>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(pool.submit([&] { all_running.arrive_and_wait(); }));
  }
  // Needed for lifetime as well as for errors: the latch is declared after the pool and so
  // destroyed before it, and no job may still be using it then.
  for (auto& job : jobs) job.get();

  // Once the first jobs are done, later ones reuse the idle workers.
  std::atomic<int> ran{0};
  std::vector<std::future<void>> more;
  for (int i = 0; i < 30; ++i) more.push_back(pool.submit([&] { ++ran; }));
  for (auto& job : more) job.get();
  EXPECT_EQ(ran.load(), 30);
}

TEST(TaskPool, ProcessPoolIsSharedAndSizedFromTheHardware) {
  // hardware_concurrency() may return 0 when the count is unknown, so the floor of 4 is checked
  // separately. With 2 hardware threads the size must still be at least 4, with 16 at least 16.
  EXPECT_GE(default_pool_size(), 4u);
  EXPECT_GE(default_pool_size(), std::thread::hardware_concurrency());
  EXPECT_EQ(&task_pool(), &task_pool());
  EXPECT_EQ(task_pool().size(), default_pool_size());
  EXPECT_EQ(spawn([] { return 7; }).get(), 7);
}

TEST(CancelToken, CopiesShareTheFlagAndWakeWaiters) {
  CancelToken token;
  CancelToken copy = token;
  EXPECT_FALSE(copy.is_cancelled());

  std::atomic<bool> woke_cancelled{false};
  // cancel() may run before or after this wait begins; the result must be true in both orders, so
  // no synchronisation is needed before it.
  std::thread waiter([&] { woke_cancelled = copy.wait_for(std::chrono::hours(24)); });
  token.cancel();
  waiter.join();
  EXPECT_TRUE(woke_cancelled.load());
  EXPECT_TRUE(copy.is_cancelled());
  token.cancel();  // idempotent
  // Adding the largest duration to a current time would overflow, so this also covers the extreme
  // timeout on a token that is already cancelled.
  EXPECT_TRUE(token.wait_for(std::chrono::nanoseconds::max()));
}

TEST(RealSleeper, CancellationCutsTheWaitShort) {
  RealSleeper sleeper;
  CancelToken token;
  EXPECT_TRUE(sleeper.sleep_for(0ms, token));
  // Starts as true, so the false checked below can only come from the interrupted sleep.
  std::atomic<bool> full{true};
  std::thread t([&] { full = sleeper.sleep_for(std::chrono::hours(1), token); });
  token.cancel();
  t.join();
  EXPECT_FALSE(full.load());
  EXPECT_FALSE(sleeper.sleep_for(1h, token));  // already cancelled: returns at once
}

TEST(Seams, DefaultsAreRealAndCanBeReplacedForAScope) {
  EXPECT_NE(dynamic_cast<RealSleeper*>(&default_sleeper()), nullptr);
  EXPECT_NE(dynamic_cast<RealClock*>(&default_clock()), nullptr);
  EXPECT_NE(dynamic_cast<RealRng*>(&default_rng()), nullptr);

  RecordingSleeper outer_sleeper;
  FakeClock clock;
  FixedRng rng(0.0);
  {
    // Guards are destroyed in reverse order, before the fakes declared above them, so no default
    // is left pointing at a dead object.
    ScopedDefaultSleeper s1(outer_sleeper);
    ScopedDefaultClock c(clock);
    ScopedDefaultRng r(rng);
    EXPECT_EQ(&default_sleeper(), &outer_sleeper);
    EXPECT_EQ(&default_clock(), &clock);
    EXPECT_EQ(&default_rng(), &rng);
    {
      RecordingSleeper inner;
      ScopedDefaultSleeper s2(inner);
      // Reaches the inner sleeper only, which is why the outer one ends up with just the 3s sleep.
      default_sleeper().sleep_for(5s);
      EXPECT_EQ(inner.count(), 1u);
    }
    EXPECT_EQ(&default_sleeper(), &outer_sleeper);
    default_sleeper().sleep_for(3s);
    EXPECT_EQ(default_rng().uniform_int(4, 9), 4);
  }
  EXPECT_EQ(outer_sleeper.sleeps(), (std::vector<Duration>{3s}));
  EXPECT_NE(dynamic_cast<RealSleeper*>(&default_sleeper()), nullptr);
  EXPECT_NE(dynamic_cast<RealClock*>(&default_clock()), nullptr);
  EXPECT_NE(dynamic_cast<RealRng*>(&default_rng()), nullptr);
}

TEST(RealClockAndRng, Basics) {
  RealClock clock;
  const auto a = clock.steady_now();
  // Less-or-equal, because two readings can fall within one clock tick.
  EXPECT_LE(a, clock.steady_now());
  EXPECT_GT(clock.now().time_since_epoch().count(), 0);

  RealRng rng(42);
  RealRng same(42);
  for (int i = 0; i < 1000; ++i) {
    const auto v = rng.uniform_int(-3, 3);
    EXPECT_GE(v, -3);
    EXPECT_LE(v, 3);
    EXPECT_EQ(v, same.uniform_int(-3, 3));
    const double d = rng.uniform_real(0.5, 1.5);
    EXPECT_GE(d, 0.5);
    EXPECT_LT(d, 1.5);
    // The result is unused, but the draw keeps both generators in step; without it the next
    // integers would come from different positions of the sequence.
    same.uniform_real(0.5, 1.5);
  }
  EXPECT_EQ(rng.uniform_int(5, 5), 5);
  // A reversed range returns its first argument.
  EXPECT_EQ(rng.uniform_int(9, 2), 9);
  EXPECT_EQ(rng.uniform_real(2.0, 2.0), 2.0);
}

TEST(FakeClock, MovesOnlyWhenTold) {
  FakeClock clock;
  const SystemTime start = clock.now();
  EXPECT_EQ(start.time_since_epoch(), std::chrono::seconds(1704067200));
  const SteadyTime steady = clock.steady_now();
  EXPECT_EQ(clock.now(), start);

  clock.advance(90s);
  EXPECT_EQ(clock.now() - start, 90s);
  EXPECT_EQ(clock.steady_now() - steady, 90s);

  // Sets wall time only: the steady clock keeps its 90s of progress, as the check two lines down
  // shows.
  clock.set_now(SystemTime(std::chrono::seconds(10)));
  EXPECT_EQ(clock.now().time_since_epoch(), 10s);
  EXPECT_EQ(clock.steady_now() - steady, 90s);

  clock.advance(-5s);  // never backwards
  EXPECT_EQ(clock.now().time_since_epoch(), 10s);
}

TEST(RecordingSleeper, RecordsAdvancesAClockAndRunsAHook) {
  FakeClock clock;
  RecordingSleeper sleeper(clock);
  const SystemTime start = clock.now();
  CancelToken token;

  sleeper.on_sleep([&](Duration d) {
    // Of the three sleeps below only the 4s one reaches the threshold, so the first still reports
    // its full length.
    if (d >= 4s) token.cancel();
  });
  EXPECT_TRUE(sleeper.sleep_for(1s, token));
  sleeper.sleep_for(2500ms);
  EXPECT_FALSE(sleeper.sleep_for(4s, token));  // the hook cancelled during this sleep
  EXPECT_EQ(sleeper.sleeps(), (std::vector<Duration>{1s, 2500ms, 4s}));
  EXPECT_EQ(sleeper.count(), 3u);
  // The cancelled sleep counts in full: 1000 + 2500 + 4000 = 7500 ms, and the clock moved by the
  // same amount.
  EXPECT_EQ(sleeper.total(), 7500ms);
  EXPECT_EQ(clock.now() - start, 7500ms);

  sleeper.clear();
  // Once detached, the hour is recorded but the clock stays at 7500 ms.
  sleeper.attach_clock(nullptr);
  sleeper.sleep_for(1h);
  EXPECT_EQ(sleeper.count(), 1u);
  EXPECT_EQ(clock.now() - start, 7500ms);
}

TEST(RecordingSleeper, IsSafeFromManyThreads) {
  RecordingSleeper sleeper;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) sleeper.sleep_for(1ms);
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 100 sleeps; a lost update would leave the count below 800.
  EXPECT_EQ(sleeper.count(), 800u);
  EXPECT_EQ(sleeper.total(), 800ms);
}

TEST(SequenceRng, CyclesClampsAndRecordsRanges) {
  SequenceRng rng({3, 100, -7}, {0.25});
  EXPECT_EQ(rng.uniform_int(0, 10), 3);
  EXPECT_EQ(rng.uniform_int(0, 10), 10);  // 100 clamped
  EXPECT_EQ(rng.uniform_int(0, 10), 0);   // -7 clamped
  EXPECT_EQ(rng.uniform_int(0, 10), 3);   // cycles
  EXPECT_EQ(rng.uniform_real(0.0, 1.0), 0.25);
  // The single value 0.25 comes round again and is raised to the lower bound 0.5.
  EXPECT_EQ(rng.uniform_real(0.5, 1.0), 0.5);
  EXPECT_EQ(rng.int_requests().size(), 4u);
  EXPECT_EQ(rng.int_requests()[0], (std::pair<std::int64_t, std::int64_t>{0, 10}));
  EXPECT_EQ(rng.real_requests()[1], (std::pair<double, double>{0.5, 1.0}));

  // With no values given, each kind of draw answers the low end of its range.
  SequenceRng empty;
  EXPECT_EQ(empty.uniform_int(4, 8), 4);
  EXPECT_EQ(empty.uniform_real(1.5, 2.0), 1.5);
}

TEST(FixedRng, AnswersAtAFixedPositionOfTheRange) {
  struct Case {
    double fraction;
    std::int64_t int_value;
    double real_value;
  };
  // The integers fit 1 + floor(fraction * 10), held to 1..10: 0.5 gives 6, 0.99 gives 10, and 1.0
  // would give 11 but stays at 10. Fractions outside 0..1 act like the nearer end.
  const Case cases[] = {{0.0, 1, 0.0},  {0.5, 6, 1.0},  {0.99, 10, 1.98},
                        {1.0, 10, 2.0}, {-1.0, 1, 0.0}, {7.0, 10, 2.0}};
  for (const Case& c : cases) {
    FixedRng rng(c.fraction);
    EXPECT_EQ(rng.uniform_int(1, 10), c.int_value) << c.fraction;
    EXPECT_DOUBLE_EQ(rng.uniform_real(0.0, 2.0), c.real_value) << c.fraction;
  }
  FixedRng rng(0.5);
  EXPECT_EQ(rng.uniform_int(3, 3), 3);
  // This range holds 2^64 values, one more than an unsigned 64-bit integer can express, so a plain
  // high - low + 1 would overflow. Half of it above INT64_MIN is 0.
  EXPECT_EQ(rng.uniform_int(INT64_MIN, INT64_MAX), 0);
}

}  // namespace
}  // namespace kavrel::runtime
