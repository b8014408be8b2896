// The one structured-logging API every module uses: a level, a target (the module's
// namespace path, e.g. "kavrel::db"), a message and named fields.
#pragma once

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace kavrel::logging {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A named field. The value is already text: `field` writes it plainly (a path without
// quotes); `debug_field` writes it in its debug form (strings quoted and escaped).
struct Field {
  std::string_view name;
  std::string value;
};

template <class T>
Field field(std::string_view name, const T& value) {
  return Field{name, fmt::format("{}", value)};
}

// A string in its quoted debug form: "a \"b\"\n".
std::string quoted(std::string_view text);

inline Field debug_field(std::string_view name, std::string_view text) {
  return Field{name, quoted(text)};
}

// Whether an event of this level and target passes the process's filter.
bool enabled(Level level, std::string_view target);

// Formats and writes one event (to standard error and the daily file once
// init_logging has run; before that, events pass the default filter to standard error).
void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields = {});

}  // namespace kavrel::logging

// Fields are only formatted when the event passes the filter.
#define KAVREL_LOG(level, target, message, ...)                                      \
  do {                                                                               \
    if (::kavrel::logging::enabled((level), (target)))                               \
      ::kavrel::logging::log((level), (target), (message), {__VA_ARGS__});           \
  } while (0)
#define LOG_ERROR(target, message, ...) KAVREL_LOG(::kavrel::logging::Level::Error, target, message, __VA_ARGS__)
#define LOG_WARN(target, message, ...) KAVREL_LOG(::kavrel::logging::Level::Warn, target, message, __VA_ARGS__)
#define LOG_INFO(target, message, ...) KAVREL_LOG(::kavrel::logging::Level::Info, target, message, __VA_ARGS__)
#define LOG_DEBUG(target, message, ...) KAVREL_LOG(::kavrel::logging::Level::Debug, target, message, __VA_ARGS__)
#define LOG_TRACE(target, message, ...) KAVREL_LOG(::kavrel::logging::Level::Trace, target, message, __VA_ARGS__)
