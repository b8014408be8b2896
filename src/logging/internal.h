// What the logger's source files share inside the module.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "logging/format.h"
#include "logging/log.h"
#include "logging/test_hooks.h"

namespace kavrel::logging::detail {

// The clock of every event: the system clock (unless a test fixed the time).
TimePoint now();

#if KAVREL_TEST_HOOKS
// The switches of test_hooks.h: the fixed time (microseconds since the epoch; kRealTime when
// not fixed) and the event tap (log() only formats for it when there is one).
inline constexpr std::int64_t kRealTime = INT64_MIN;
extern std::atomic<std::int64_t> g_fixed_micros;
extern std::atomic<test_hooks::EventTap> g_event_tap;
#endif

}  // namespace kavrel::logging::detail
