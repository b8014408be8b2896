// The logger's switches for tests, compiled in only when the build has tests
// (KAVREL_TEST_HOOKS); a release build has none. The log capture of the tests
// (tests/support/doubles/logging/capture.h) is built on them.
#pragma once

#if KAVREL_TEST_HOOKS

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "logging/log.h"

namespace kavrel::logging::test_hooks {

// Called with every event that passes the filter, on the thread that logs it, with the plain
// line as the daily file has it (newline included).
using EventTap = void (*)(Level level, std::string_view target, std::string_view message,
                          std::initializer_list<Field> fields, const std::string& line);
// Installs the tap (nullptr: none).
void set_event_tap(EventTap tap);

// Every event carries `time` as its time from now on; nullopt: the system clock again.
void set_fixed_time(std::optional<std::chrono::system_clock::time_point> time);

}  // namespace kavrel::logging::test_hooks

#endif
