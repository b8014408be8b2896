// The event filter: a default level plus per-target levels, as read from KAVREL_LOG.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace kavrel::logging {

// "info,kavrel=debug": everything at info and above, our own modules down to debug.
inline constexpr std::string_view kDefaultFilter = "info,kavrel=debug";

class Filter {
 public:
  // Comma-separated directives: a level ("warn"), or target=level ("kavrel::db=trace").
  // Levels are off, error, warn, info, debug and trace in any case. Empty directives are
  // skipped; without a bare level, events of unnamed targets are off. nullopt when any
  // directive is malformed or nothing is given at all.
  static std::optional<Filter> parse(std::string_view value);

  // "info,kavrel=debug".
  static const Filter& default_filter();

  // The filter from the variable's raw value: the parsed value when it is set, valid
  // UTF-8 and parses; the default otherwise.
  static Filter from_env_value(const char* value);

  // A target directive covers the target itself and its "::" descendants; the most
  // specific directive decides, and later directives win over earlier ones of the same target.
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    int max = 0;  // 0 = off, otherwise the most verbose Level that passes
  };
  int default_max_ = 0;
  std::vector<Directive> directives_;  // longest target first
  int overall_max_ = 0;                // nothing above this passes anywhere
};

// Whether `target` is `prefix` itself or one of its "::" descendants.
bool target_matches(std::string_view target, std::string_view prefix);

}  // namespace kavrel::logging
