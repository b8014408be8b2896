/*
 * Scripted time, sleep and randomness for tests. A sleeper notes the requested duration and can
 * push a clock forward, so code that backs off sees time pass without waiting. The random sources
 * answer from a list or a fixed fraction, within the asked range. The clock, the sleeper and the
 * list source each guard their state with their own mutex.
 */
#include "runtime/fakes.h"

#include <algorithm>
#include <cmath>

namespace kavrel::runtime {

// ---- FakeClock -------------------------------------------------------------------------

namespace {
// 2024-01-01T00:00:00Z
constexpr std::chrono::seconds kDefaultStart{1704067200};
}  // namespace

FakeClock::FakeClock() : FakeClock(SystemTime(kDefaultStart)) {}

// Steady time starts 1000 hours in, so code may subtract up to that much without going below zero.
FakeClock::FakeClock(SystemTime start)
    : system_(start), steady_(SteadyTime(std::chrono::hours(1000))) {}

SystemTime FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return system_;
}

SteadyTime FakeClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

void FakeClock::advance(Duration by) {
  // Zero and negative steps are ignored, which keeps steady time from going back.
  if (by <= Duration::zero()) return;
  std::lock_guard lock(mutex_);
  system_ += std::chrono::duration_cast<SystemTime::duration>(by);
  steady_ += std::chrono::duration_cast<SteadyTime::duration>(by);
}

void FakeClock::set_now(SystemTime at) {
  std::lock_guard lock(mutex_);
  // May jump either way, as a corrected wall clock does.
  system_ = at;
}

// ---- RecordingSleeper ------------------------------------------------------------------

void RecordingSleeper::record(Duration duration) {
  // Clock and hook are copied under the lock and used after it. The attached clock must outlive
  // its use here.
  FakeClock* clock = nullptr;
  std::function<void(Duration)> hook;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    clock = clock_;
    hook = hook_;
  }
  // The clock moves before the hook runs, so the hook sees the time at the end of the sleep.
  if (clock) clock->advance(duration);
  // Outside the lock, so the hook may inspect this sleeper.
  if (hook) hook(duration);
}

void RecordingSleeper::sleep_for(Duration duration) { record(duration); }

bool RecordingSleeper::sleep_for(Duration duration, const CancelToken& cancel) {
  record(duration);
  // Read after the hook, and a sleep with an already cancelled token is still recorded.
  return !cancel.is_cancelled();
}

std::vector<Duration> RecordingSleeper::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::size_t RecordingSleeper::count() const {
  std::lock_guard lock(mutex_);
  return sleeps_.size();
}

Duration RecordingSleeper::total() const {
  std::lock_guard lock(mutex_);
  Duration sum{0};
  for (Duration d : sleeps_) sum += d;
  return sum;
}

void RecordingSleeper::clear() {
  std::lock_guard lock(mutex_);
  // The attached clock and the hook stay.
  sleeps_.clear();
}

void RecordingSleeper::attach_clock(FakeClock* clock) {
  std::lock_guard lock(mutex_);
  clock_ = clock;
}

void RecordingSleeper::on_sleep(std::function<void(Duration)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// ---- SequenceRng -----------------------------------------------------------------------

SequenceRng::SequenceRng(std::vector<std::int64_t> ints, std::vector<double> reals)
    : ints_(std::move(ints)), reals_(std::move(reals)) {}

std::int64_t SequenceRng::uniform_int(std::int64_t lo, std::int64_t hi) {
  std::lock_guard lock(mutex_);
  int_requests_.emplace_back(lo, hi);
  // The request is already noted, but no scripted value is used up.
  if (ints_.empty() || hi <= lo) return lo;
  // With the list {3, 9} and the range 0..5 the answers are 3, 5 (9 clamped), 3 and so on.
  const std::int64_t v = ints_[next_int_++ % ints_.size()];
  return std::clamp(v, lo, hi);
}

double SequenceRng::uniform_real(double lo, double hi) {
  std::lock_guard lock(mutex_);
  real_requests_.emplace_back(lo, hi);
  // Written as a negation so that a NaN bound also ends here.
  if (reals_.empty() || !(hi > lo)) return lo;
  const double v = reals_[next_real_++ % reals_.size()];
  return std::clamp(v, lo, hi);
}

std::vector<std::pair<std::int64_t, std::int64_t>> SequenceRng::int_requests() const {
  std::lock_guard lock(mutex_);
  return int_requests_;
}

std::vector<std::pair<double, double>> SequenceRng::real_requests() const {
  std::lock_guard lock(mutex_);
  return real_requests_;
}

// ---- FixedRng --------------------------------------------------------------------------

std::int64_t FixedRng::uniform_int(std::int64_t lo, std::int64_t hi) {
  if (hi <= lo) return lo;
  const double f = std::clamp(fraction_, 0.0, 1.0);
  // The count of values, hi - lo + 1, can overflow 64-bit integers. For 1..6 and fraction 0.5 the
  // span is 6, the offset 3 and the answer 4.
  const long double span = static_cast<long double>(hi) - static_cast<long double>(lo) + 1;
  const long double offset = std::floor(f * span);
  // Fraction 1.0 gives an offset equal to the span, one past hi.
  if (offset >= span - 1) return hi;
  // In long double: offset can exceed INT64_MAX for the widest ranges.
  return static_cast<std::int64_t>(static_cast<long double>(lo) + offset);
}

double FixedRng::uniform_real(double lo, double hi) {
  if (!(hi > lo)) return lo;
  return lo + std::clamp(fraction_, 0.0, 1.0) * (hi - lo);
}

}  // namespace kavrel::runtime
