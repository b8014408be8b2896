// Test doubles for the seams: they never block and make time and chance scripted.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "runtime/seams.h"

namespace kavrel::runtime {

// A clock that only moves when told to. Starts at 2024-01-01T00:00:00Z (system) and an
// arbitrary steady epoch. Thread-safe.
class FakeClock final : public Clock {
 public:
  FakeClock();
  explicit FakeClock(SystemTime start);

  SystemTime now() const override;
  SteadyTime steady_now() const override;

  // Moves both the system and the steady time forward.
  void advance(Duration by);
  // Sets the system time only (the steady time never goes back).
  void set_now(SystemTime at);

 private:
  mutable std::mutex mutex_;
  SystemTime system_;
  SteadyTime steady_;
};

// Records every requested sleep and returns at once. With a FakeClock attached, each
// sleep advances that clock by the requested duration. An optional hook runs on each
// sleep (e.g. to cancel a job after its second back-off). Thread-safe.
class RecordingSleeper final : public Sleeper {
 public:
  RecordingSleeper() = default;
  explicit RecordingSleeper(FakeClock& clock) : clock_(&clock) {}

  void sleep_for(Duration duration) override;
  // Records, then answers as a full sleep unless the token is cancelled (also when the
  // hook cancels it).
  bool sleep_for(Duration duration, const CancelToken& cancel) override;

  std::vector<Duration> sleeps() const;
  std::size_t count() const;
  Duration total() const;
  void clear();

  void attach_clock(FakeClock* clock);
  void on_sleep(std::function<void(Duration)> hook);

 private:
  void record(Duration duration);

  mutable std::mutex mutex_;
  std::vector<Duration> sleeps_;
  FakeClock* clock_ = nullptr;
  std::function<void(Duration)> hook_;
};

// Answers from scripted lists, cycling when they run out; a value outside the asked
// range is clamped into it. With an empty list the answer is `lo`. Thread-safe.
class SequenceRng final : public Rng {
 public:
  SequenceRng() = default;
  SequenceRng(std::vector<std::int64_t> ints, std::vector<double> reals = {});

  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override;
  double uniform_real(double lo, double hi) override;

  // Every value asked so far, as (lo, hi) pairs, for checking the ranges code asked for.
  std::vector<std::pair<std::int64_t, std::int64_t>> int_requests() const;
  std::vector<std::pair<double, double>> real_requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> ints_;
  std::vector<double> reals_;
  std::size_t next_int_ = 0;
  std::size_t next_real_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> int_requests_;
  std::vector<std::pair<double, double>> real_requests_;
};

// Always answers at the same relative position of the range (fraction clamped to [0, 1]):
// integers lo + floor(fraction * (hi - lo + 1)), at most hi; reals lo + fraction * (hi - lo).
class FixedRng final : public Rng {
 public:
  explicit FixedRng(double fraction = 0.0) : fraction_(fraction) {}
  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override;
  double uniform_real(double lo, double hi) override;

 private:
  double fraction_;
};

}  // namespace kavrel::runtime
