// The Google Play cookies of one run (a scan, a command-line run, the window application).
//
// The run owns the cache and hands it to the Google Play readers, which send the cached
// `cookie` header with every request, and to the cookie bootstrap, which fills it. Readers
// take a snapshot and never wait, not even while a bootstrap runs. Bootstraps run one at a
// time: one that starts while another runs waits for it and then finds its value.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kavrel::gp_http {

class CookieCache {
 public:
  // The right to fill the cache. While one lives, begin_bootstrap() waits in every other
  // thread; readers go on reading the value from before.
  class Bootstrap {
   public:
    // The cached value, which an earlier bootstrap may have set while this one waited.
    std::optional<std::string> cached() const { return cache_->get(); }
    void store(std::string value) { cache_->set(std::move(value)); }

   private:
    friend class CookieCache;
    Bootstrap(CookieCache& cache, std::unique_lock<std::mutex> turn)
        : cache_(&cache), turn_(std::move(turn)) {}
    CookieCache* cache_;
    std::unique_lock<std::mutex> turn_;
  };

  // Empty until a bootstrap succeeds.
  CookieCache() = default;
  // Already filled (a run that reuses cookies it has, and tests).
  explicit CookieCache(std::string value) : value_(std::move(value)) {}
  CookieCache(const CookieCache&) = delete;
  CookieCache& operator=(const CookieCache&) = delete;

  // A copy of the cached header; absent while nothing is cached.
  std::optional<std::string> get() const {
    std::lock_guard lock(value_mutex_);
    return value_;
  }
  void set(std::optional<std::string> value) {
    std::lock_guard lock(value_mutex_);
    value_ = std::move(value);
  }

  // Waits until no other bootstrap runs, then holds the turn until the returned value dies.
  Bootstrap begin_bootstrap() { return Bootstrap(*this, std::unique_lock(bootstrap_turn_)); }

 private:
  // Held only to copy the value in or out, never across a request.
  mutable std::mutex value_mutex_;
  std::optional<std::string> value_;
  std::mutex bootstrap_turn_;
};

}  // namespace kavrel::gp_http
