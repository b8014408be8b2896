/*
 * Keeps passwords in a map keyed by service and account and plays the failures of a real store.
 * The item calls take the mutex, let check() decide whether the store would answer, and then touch
 * the map. The two switches live under the same mutex, so a test can flip them while other threads
 * use the keychain.
 */
#include "platform/memory_keychain.h"

namespace kavrel::platform {

// The caller must hold mutex_, which is not recursive. The order decides which error wins: a bad
// name is reported even when the store is off, and Unavailable hides Locked.
KeychainResult<void> MemoryKeychain::check(std::string_view service,
                                           std::string_view account) const {
  if (auto reason = invalid_entry_reason(service, account)) {
    return std::unexpected(KeychainError{KeychainErrorKind::InvalidEntry, *reason});
  }
  if (unavailable_) {
    return std::unexpected(KeychainError{KeychainErrorKind::Unavailable,
                                         "Secret Service is not available: in-memory keychain "
                                         "switched off"});
  }
  if (locked_) {
    return std::unexpected(
        KeychainError{KeychainErrorKind::Locked, std::string(kKeychainLockedText)});
  }
  return {};
}

KeychainResult<void> MemoryKeychain::open(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  // The name is tested here rather than through check(), which would also report Locked.
  if (auto reason = invalid_entry_reason(service, account)) {
    return std::unexpected(KeychainError{KeychainErrorKind::InvalidEntry, *reason});
  }
  // Like the real store: being locked shows only when an item is touched.
  if (unavailable_) return check(service, account);
  // Nothing is created: an item that does not exist yet still opens without an error.
  return {};
}

KeychainResult<void> MemoryKeychain::set_password(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view password) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(service, account); !ok) return ok;
  // An existing password for the same pair is replaced.
  items_.insert_or_assign({std::string(service), std::string(account)}, std::string(password));
  return {};
}

KeychainResult<std::string> MemoryKeychain::get_password(std::string_view service,
                                                         std::string_view account) {
  std::lock_guard lock(mutex_);
  // The error is moved into a new result because the value types differ (void and string).
  if (auto ok = check(service, account); !ok) return std::unexpected(std::move(ok.error()));
  auto it = items_.find(std::pair{std::string(service), std::string(account)});
  if (it == items_.end()) {
    return std::unexpected(
        KeychainError{KeychainErrorKind::NotFound, std::string(kKeychainNotFoundText)});
  }
  return it->second;
}

KeychainResult<void> MemoryKeychain::delete_password(std::string_view service,
                                                     std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(service, account); !ok) return ok;
  // erase() returns how many items went, here 0 or 1, so one call both deletes and detects a
  // missing item.
  if (items_.erase(std::pair{std::string(service), std::string(account)}) == 0) {
    return std::unexpected(
        KeychainError{KeychainErrorKind::NotFound, std::string(kKeychainNotFoundText)});
  }
  return {};
}

void MemoryKeychain::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

void MemoryKeychain::set_locked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
}

// Skips check(), so a missing or badly named item is simply nullopt.
std::optional<std::string> MemoryKeychain::peek(std::string_view service,
                                                std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(std::pair{std::string(service), std::string(account)});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryKeychain::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace kavrel::platform
