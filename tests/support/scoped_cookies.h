// Puts a Google Play cookie header in a run's cookie cache for a scope and restores what the
// cache held before afterwards. A cache that holds a value (even "") makes a scan skip the
// browser bootstrap.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "gp_http/cookies.h"

namespace kavrel::test {

class ScopedCookies {
 public:
  // Absent `value` empties the cache for the scope.
  ScopedCookies(gp_http::CookieCache& cache, std::optional<std::string> value)
      : cache_(cache), previous_(cache.get()) {
    cache_.set(std::move(value));
  }
  ~ScopedCookies() { cache_.set(std::move(previous_)); }
  ScopedCookies(const ScopedCookies&) = delete;
  ScopedCookies& operator=(const ScopedCookies&) = delete;

 private:
  gp_http::CookieCache& cache_;
  std::optional<std::string> previous_;
};

}  // namespace kavrel::test
