// What the logger's source files share inside the module.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "logging/format.h"
#include "logging/log.h"

namespace kavrel::logging::detail {

// The clock of every event: the system clock unless a test fixed the time
// (microseconds since the epoch; kRealTime when not fixed).
inline constexpr std::int64_t kRealTime = INT64_MIN;
extern std::atomic<std::int64_t> g_fixed_micros;
TimePoint now();

// Active capture guards (capture.h); log() only calls into them when there are some.
extern std::atomic<int> g_capture_count;
void dispatch_capture(Level level, std::string_view target, std::string_view message,
                      std::initializer_list<Field> fields, const std::string& line);

// Routes GLib's and spdlog's messages through our logger (once per process).
void install_library_bridges();

}  // namespace kavrel::logging::detail
