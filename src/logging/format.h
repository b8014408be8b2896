// The text of one event line, the same for standard error and the daily files:
//   2025-03-01T12:34:56.123456Z  INFO kavrel::settings: Loaded settings from disk path=/x
// On standard error the parts may carry ANSI emphasis (dim time and target, a coloured level,
// italic field names); the files never do.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "logging/log.h"

namespace kavrel::logging {

using TimePoint = std::chrono::system_clock::time_point;

// "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view level_label(Level level);

// RFC 3339 in UTC with six fractional digits: "2025-03-01T12:34:56.123456Z".
std::string format_timestamp(TimePoint time);

// "2025-03-01": the UTC date, which names the daily file.
std::string format_date(TimePoint time);

// Days since 1970-01-01 in UTC (negative before it).
std::int64_t utc_day(TimePoint time);

// The whole line, with its trailing newline; always UTF-8 (invalid bytes become U+FFFD).
std::string format_line(TimePoint time, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields, bool color);

}  // namespace kavrel::logging
