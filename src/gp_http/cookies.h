// The process-wide Google Play cookie cache.
//
// The cookie bootstrap (the only writer) takes the lock with lock() and keeps it for its
// whole run, browser session included, so bootstraps run one at a time. Readers never
// wait: they try the lock once and, finding it held, go on as if nothing were cached.
#pragma once

#include <optional>
#include <semaphore>
#include <string>
#include <utility>

namespace kavrel::gp_http {

class CookieCache {
 public:
  // Exclusive access to the cached `cookie` header value while it lives.
  class Guard {
   public:
    Guard(Guard&& other) noexcept : cache_(std::exchange(other.cache_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (cache_ != nullptr) cache_->slot_.release();
    }

    std::optional<std::string>& value() { return cache_->value_; }
    const std::optional<std::string>& value() const { return cache_->value_; }

   private:
    friend class CookieCache;
    explicit Guard(CookieCache* cache) : cache_(cache) {}
    CookieCache* cache_;
  };

  constexpr CookieCache() = default;
  CookieCache(const CookieCache&) = delete;
  CookieCache& operator=(const CookieCache&) = delete;

  // Waits for the lock (the bootstrap).
  Guard lock() {
    slot_.acquire();
    return Guard(this);
  }

  // One attempt, never waits: absent when the lock is held at this instant (also when the
  // calling thread itself holds it).
  std::optional<Guard> try_lock() {
    if (!slot_.try_acquire()) return std::nullopt;
    return Guard(this);
  }

 private:
  // A semaphore rather than a mutex: a holder may release it from another thread, and a
  // try from the holding thread is a plain "no" instead of undefined behaviour.
  std::binary_semaphore slot_{1};
  std::optional<std::string> value_;
};

// Absent until the first successful bootstrap; nothing clears it while the process lives.
inline CookieCache GP_COOKIES;

// A copy of the cached cookie header, or absent when nothing is cached or the lock is held
// at this instant (a running bootstrap, or another reader taking its copy). Never waits.
std::optional<std::string> get_cached_gp_cookies();

}  // namespace kavrel::gp_http
