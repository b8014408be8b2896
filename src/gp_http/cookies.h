// The process-wide Google Play cookie cache.
//
// The cookie bootstrap (the only writer) takes the lock with lock() and keeps it for its
// whole run, browser session included, so bootstraps run one at a time. Readers never
// wait: they try the lock once and, finding it held, go on as if nothing were cached.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace kavrel::gp_http {

class CookieCache {
 public:
  // Exclusive access to the cached `cookie` header value while it lives.
  class Guard {
   public:
    std::optional<std::string>& value() { return *value_; }
    const std::optional<std::string>& value() const { return *value_; }

   private:
    friend class CookieCache;
    Guard(std::unique_lock<std::mutex> lock, std::optional<std::string>* value)
        : lock_(std::move(lock)), value_(value) {}
    std::unique_lock<std::mutex> lock_;
    std::optional<std::string>* value_;
  };

  constexpr CookieCache() = default;
  CookieCache(const CookieCache&) = delete;
  CookieCache& operator=(const CookieCache&) = delete;

  // Waits for the lock (the bootstrap). The guard must be released on the thread that took it.
  Guard lock() { return Guard(std::unique_lock(mutex_), &value_); }

  // One attempt, never waits: absent when the lock is held at this instant.
  std::optional<Guard> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Guard(std::move(lock), &value_);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> value_;
};

// Absent until the first successful bootstrap; nothing clears it while the process lives.
inline CookieCache GP_COOKIES;

// A copy of the cached cookie header, or absent when nothing is cached or the lock is held
// at this instant (a running bootstrap, or another reader taking its copy). Never waits.
std::optional<std::string> get_cached_gp_cookies();

}  // namespace kavrel::gp_http
