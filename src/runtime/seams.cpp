/*
 * Implements real sleeping, clock reading and random numbers, and the process-wide choice between
 * these and installed replacements. Sleeps watch up to two cancellations: a token, which wakes the
 * wait itself, and the thread's current check, which is polled between short slices. The default
 * accessors read an atomic pointer at each call and fall back to a lazily created real instance
 * when it is null.
 */
#include "runtime/seams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace kavrel::runtime {

namespace {
// A wait of cancellable work (runtime::CancelScope) looks at the work's cancellation this
// often, so that a stopped scan doesn't sit out its pauses between requests.
constexpr Duration kCancelLook = std::chrono::milliseconds(100);
}  // namespace

void RealSleeper::sleep_for(Duration duration) {
  if (duration <= Duration::zero()) return;
  // Without a check there is nothing to poll, so one uninterrupted sleep is enough.
  if (!current_cancel_check()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!current_work_cancelled()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    // A 250 ms sleep runs as slices of about 100, 100 and 50 ms; measuring against a fixed end
    // keeps late wake-ups from adding up.
    std::this_thread::sleep_for(std::min<Duration>(end - now, kCancelLook));
  }
}

bool RealSleeper::sleep_for(Duration duration, const CancelToken& cancel) {
  // Tested before the duration, so even a zero wait returns false once the work is cancelled.
  if (cancel.is_cancelled() || current_work_cancelled()) return false;
  if (duration <= Duration::zero()) return true;
  if (!current_cancel_check()) return !cancel.wait_for(duration);
  const auto end = std::chrono::steady_clock::now() + duration;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    // Waiting on the token ends the slice at once when it is cancelled; the thread's own check is
    // noticed after the slice, within about 100 ms.
    if (cancel.wait_for(std::min<Duration>(end - now, kCancelLook))) return false;
    if (current_work_cancelled()) return false;
  }
}

SystemTime RealClock::now() const { return std::chrono::system_clock::now(); }

SteadyTime RealClock::steady_now() const { return std::chrono::steady_clock::now(); }

RealRng::RealRng() : engine_(std::random_device{}()) {}

RealRng::RealRng(std::uint64_t seed) : engine_(seed) {}

std::int64_t RealRng::uniform_int(std::int64_t lo, std::int64_t hi) {
  // The distribution requires lo <= hi. An empty or one-value range returns lo without advancing
  // the engine.
  if (hi <= lo) return lo;
  std::uniform_int_distribution<std::int64_t> dist(lo, hi);
  std::lock_guard lock(mutex_);
  return dist(engine_);
}

double RealRng::uniform_real(double lo, double hi) {
  // Written as a negation so that a NaN bound also returns lo.
  if (!(hi > lo)) return lo;
  std::uniform_real_distribution<double> dist(lo, hi);
  // Drawing changes the engine's state, so threads sharing this generator take turns.
  std::lock_guard lock(mutex_);
  return dist(engine_);
}

namespace {

// The real instances are never destroyed: threads may still sleep or read the clock while
// the process exits.
RealSleeper& real_sleeper() {
  static auto* sleeper = new RealSleeper();
  return *sleeper;
}
RealClock& real_clock() {
  static auto* clock = new RealClock();
  return *clock;
}
RealRng& real_rng() {
  static auto* rng = new RealRng();
  return *rng;
}

// Null means the real instance; a replacement is only pointed to, never deleted here.
std::atomic<Sleeper*> installed_sleeper{nullptr};
std::atomic<Clock*> installed_clock{nullptr};
std::atomic<Rng*> installed_rng{nullptr};

}  // namespace

Sleeper& default_sleeper() {
  // Loaded once, so a swap on another thread can't turn the pointer null between the test and the
  // use.
  Sleeper* s = installed_sleeper.load();
  return s ? *s : real_sleeper();
}

Clock& default_clock() {
  Clock* c = installed_clock.load();
  return c ? *c : real_clock();
}

Rng& default_rng() {
  Rng* r = installed_rng.load();
  return r ? *r : real_rng();
}

// The exchange returns the previous pointer in the same step, which lets nested guards restore
// what they replaced, null included.
Sleeper* set_default_sleeper(Sleeper* sleeper) { return installed_sleeper.exchange(sleeper); }
Clock* set_default_clock(Clock* clock) { return installed_clock.exchange(clock); }
Rng* set_default_rng(Rng* rng) { return installed_rng.exchange(rng); }

}  // namespace kavrel::runtime
