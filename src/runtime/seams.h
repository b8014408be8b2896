// The seams through which all waiting, clock reading and randomness go, so that tests
// never sleep for real and never depend on the wall clock or on chance.
//
// Code takes a Sleeper&/Clock&/Rng& (defaulting to default_sleeper() etc.) or calls the
// default accessors; tests install fakes (tests/support/doubles/runtime/fakes.h) for a
// scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "runtime/cancel.h"

namespace kavrel::runtime {

using Duration = std::chrono::nanoseconds;
using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(Duration duration) = 0;
  // Sleeps unless/until `cancel` is set; returns false when the wait was cut short by
  // cancellation (or the token was already cancelled), true when it ran its full length.
  virtual bool sleep_for(Duration duration, const CancelToken& cancel) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;         // wall-clock time
  virtual SteadyTime steady_now() const = 0;  // for measuring elapsed time
};

class Rng {
 public:
  virtual ~Rng() = default;
  // A uniform integer in [lo, hi] (both included); lo when hi < lo.
  virtual std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) = 0;
  // A uniform real in [lo, hi); lo when hi <= lo.
  virtual double uniform_real(double lo, double hi) = 0;
};

// ---- Real implementations --------------------------------------------------------------

class RealSleeper final : public Sleeper {
 public:
  void sleep_for(Duration duration) override;
  bool sleep_for(Duration duration, const CancelToken& cancel) override;
};

class RealClock final : public Clock {
 public:
  SystemTime now() const override;
  SteadyTime steady_now() const override;
};

// A Mersenne Twister seeded from std::random_device (or a fixed seed); thread-safe.
class RealRng final : public Rng {
 public:
  RealRng();
  explicit RealRng(std::uint64_t seed);
  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override;
  double uniform_real(double lo, double hi) override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// ---- Process defaults ------------------------------------------------------------------

// The process-wide instances: the real ones unless a test installed a replacement.
Sleeper& default_sleeper();
Clock& default_clock();
Rng& default_rng();

// Installs a replacement (not owned; it must outlive its use), or the real one again with
// nullptr. Returns the previously installed replacement (nullptr when it was the real one).
Sleeper* set_default_sleeper(Sleeper* sleeper);
Clock* set_default_clock(Clock* clock);
Rng* set_default_rng(Rng* rng);

// Installs a replacement for the lifetime of the guard, then restores the previous one.
class ScopedDefaultSleeper {
 public:
  explicit ScopedDefaultSleeper(Sleeper& sleeper) : previous_(set_default_sleeper(&sleeper)) {}
  ~ScopedDefaultSleeper() { set_default_sleeper(previous_); }
  ScopedDefaultSleeper(const ScopedDefaultSleeper&) = delete;
  ScopedDefaultSleeper& operator=(const ScopedDefaultSleeper&) = delete;

 private:
  Sleeper* previous_;
};

class ScopedDefaultClock {
 public:
  explicit ScopedDefaultClock(Clock& clock) : previous_(set_default_clock(&clock)) {}
  ~ScopedDefaultClock() { set_default_clock(previous_); }
  ScopedDefaultClock(const ScopedDefaultClock&) = delete;
  ScopedDefaultClock& operator=(const ScopedDefaultClock&) = delete;

 private:
  Clock* previous_;
};

class ScopedDefaultRng {
 public:
  explicit ScopedDefaultRng(Rng& rng) : previous_(set_default_rng(&rng)) {}
  ~ScopedDefaultRng() { set_default_rng(previous_); }
  ScopedDefaultRng(const ScopedDefaultRng&) = delete;
  ScopedDefaultRng& operator=(const ScopedDefaultRng&) = delete;

 private:
  Rng* previous_;
};

}  // namespace kavrel::runtime
