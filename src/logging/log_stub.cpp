// Minimal event writer; replaced by the full logger (filter, daily files) in logging.cpp.
#include "logging/log.h"

#include <cstdio>

namespace kavrel::logging {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Other bytes pass unchanged, including UTF-8 sequences and the remaining control
      // characters.
      default: out += c;
    }
  }
  out += '"';
  return out;
}

bool enabled(Level level, std::string_view target) {
  // Lower values are more severe, so Error to Info pass for any target, Debug needs a target
  // beginning with "kavrel", and Trace is refused.
  return level <= Level::Info || (level == Level::Debug && target.starts_with("kavrel"));
}

void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields) {
  // Level starts at 1, so index 0 is filler and Warn, 2, picks " WARN"; a new Level needs an entry
  // here.
  static constexpr const char* names[] = {"", "ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
  std::string line = fmt::format("{} {}: {}", names[static_cast<int>(level)], target, message);
  for (const auto& f : fields) line += fmt::format(" {}={}", f.name, f.value);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace kavrel::logging
