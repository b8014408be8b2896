// The real Secret Service for code that names fixed services ("com.kavrel.store-credentials",
// "com.kavrel.cli-totp"), with each test's items kept apart: every service name is moved to
// one of its own (<service>#test-<pid>-<n>-<random>), so test processes running at once on one
// keyring never see each other's items. Install it as the process's default keychain; it
// records every call and can make chosen calls fail, and removes what it stored when it
// goes away.
//
//   test::IsolatedKeychain keychain;
//   platform::ScopedDefaultKeychain use{keychain};
//   keychain.fail("set", "apple-key-id");
//
// Header only: it needs the platform module, which the common support library doesn't link.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keychain.h"

namespace kavrel::test {

// Whether a Secret Service can be reached (scripts/test provides a private one).
inline bool have_secret_service() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus != nullptr && *bus != '\0';
}

class IsolatedKeychain final : public platform::Keychain {
 public:
  struct Call {
    std::string op;  // "open", "set", "get", "delete"
    std::string service;
    std::string account;
    bool operator==(const Call&) const = default;
  };

  IsolatedKeychain() : tag_(next_tag()) {}
  ~IsolatedKeychain() override {
    for (const auto& [service, account] : stored_) {
      (void)real_.delete_password(mapped(service), account);
    }
  }
  IsolatedKeychain(const IsolatedKeychain&) = delete;
  IsolatedKeychain& operator=(const IsolatedKeychain&) = delete;

  platform::KeychainResult<void> open(std::string_view service, std::string_view account) override {
    if (auto refused = record("open", service, account)) return std::unexpected(*refused);
    return real_.open(mapped(service), account);
  }
  platform::KeychainResult<void> set_password(std::string_view service, std::string_view account,
                                              std::string_view password) override {
    if (auto refused = record("set", service, account)) return std::unexpected(*refused);
    {
      std::lock_guard lock(mutex_);
      stored_.emplace(std::string(service), std::string(account));
    }
    return real_.set_password(mapped(service), account, password);
  }
  platform::KeychainResult<std::string> get_password(std::string_view service,
                                                     std::string_view account) override {
    if (auto refused = record("get", service, account)) return std::unexpected(*refused);
    return real_.get_password(mapped(service), account);
  }
  platform::KeychainResult<void> delete_password(std::string_view service,
                                                 std::string_view account) override {
    if (auto refused = record("delete", service, account)) return std::unexpected(*refused);
    return real_.delete_password(mapped(service), account);
  }

  // Calls of `op` on `account` fail from now on with `error` (a Failure by default).
  void fail(std::string op, std::string account,
            platform::KeychainError error = {platform::KeychainErrorKind::Failure,
                                             "injected failure"}) {
    std::lock_guard lock(mutex_);
    failures_.push_back({std::move(op), std::move(account), std::move(error)});
  }
  // Every call fails as if no Secret Service answered.
  void make_unavailable() {
    fail("*", "*",
         {platform::KeychainErrorKind::Unavailable,
          "Secret Service is not available: Could not connect: No such file or directory"});
  }

  // The item as the Secret Service holds it, past the failure switches and the call log.
  std::optional<std::string> peek(std::string_view service, std::string_view account) {
    auto value = real_.get_password(mapped(service), account);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  // Stores an item directly (a fixture), past the switches and the call log.
  void plant(std::string_view service, std::string_view account, std::string_view password) {
    {
      std::lock_guard lock(mutex_);
      stored_.emplace(std::string(service), std::string(account));
    }
    (void)real_.set_password(mapped(service), account, password);
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // The service name the items of `service` really live under.
  std::string mapped(std::string_view service) const { return std::string(service) + tag_; }

 private:
  struct Failure {
    std::string op;
    std::string account;
    platform::KeychainError error;
  };

  static std::string next_tag() {
    static std::atomic<int> counter{0};
    std::random_device random;
    return "#test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random());
  }

  std::optional<platform::KeychainError> record(std::string_view op, std::string_view service,
                                                std::string_view account) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::string(op), std::string(service), std::string(account)});
    for (const auto& f : failures_) {
      if ((f.op == "*" || f.op == op) && (f.account == "*" || f.account == account)) {
        return f.error;
      }
    }
    return std::nullopt;
  }

  platform::SecretServiceKeychain real_;
  std::string tag_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<Failure> failures_;
  std::set<std::pair<std::string, std::string>> stored_;
};

}  // namespace kavrel::test
