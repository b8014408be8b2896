/*
 * Keeps the tap and the fixed time in two atomics, so that a test can switch them while other
 * threads read them.
 */
#include "logging/test_hooks.h"

#if KAVREL_TEST_HOOKS

#include "logging/internal.h"

namespace kavrel::logging {

namespace detail {
std::atomic<test_hooks::EventTap> g_event_tap{nullptr};
std::atomic<std::int64_t> g_fixed_micros{kRealTime};
}  // namespace detail

namespace test_hooks {

void set_event_tap(EventTap tap) { detail::g_event_tap.store(tap, std::memory_order_release); }

void set_fixed_time(std::optional<std::chrono::system_clock::time_point> time) {
  // No time stores the kRealTime marker; a given time is cut to whole microseconds, so 1500 ns
  // becomes 1.
  const std::int64_t micros =
      time ? std::chrono::duration_cast<std::chrono::microseconds>(time->time_since_epoch()).count()
           : detail::kRealTime;
  detail::g_fixed_micros.store(micros, std::memory_order_relaxed);
}

}  // namespace test_hooks

}  // namespace kavrel::logging

#endif
