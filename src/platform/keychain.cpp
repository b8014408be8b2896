// The keychain's entry handle, process default and in-memory store.
#include "platform/keychain.h"

#include <atomic>

#include "text/text.h"

namespace kavrel::platform {

namespace {

std::optional<std::string> invalid_name(std::string_view what, std::string_view name) {
  if (name.empty()) return std::string(what) + " is empty";
  if (name.find('\0') != std::string_view::npos) {
    return std::string(what) + " contains a NUL character";
  }
  if (!text::is_valid_utf8(name)) return std::string(what) + " is not valid UTF-8";
  return std::nullopt;
}

std::atomic<Keychain*> g_replacement{nullptr};

}  // namespace

std::optional<std::string> invalid_entry_reason(std::string_view service,
                                                std::string_view account) {
  if (auto reason = invalid_name("keychain service name", service)) return reason;
  return invalid_name("keychain account name", account);
}

// ---- Entry ---------------------------------------------------------------------------------

KeychainResult<KeychainEntry> KeychainEntry::open(std::string service, std::string account) {
  return open(std::move(service), std::move(account), default_keychain());
}

KeychainResult<KeychainEntry> KeychainEntry::open(std::string service, std::string account,
                                                  Keychain& keychain) {
  if (auto opened = keychain.open(service, account); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  return KeychainEntry(std::move(service), std::move(account), keychain);
}

KeychainResult<void> KeychainEntry::set_password(std::string_view password) const {
  return keychain_->set_password(service_, account_, password);
}

KeychainResult<std::string> KeychainEntry::get_password() const {
  return keychain_->get_password(service_, account_);
}

KeychainResult<void> KeychainEntry::delete_password() const {
  return keychain_->delete_password(service_, account_);
}

// ---- Process default -----------------------------------------------------------------------

Keychain& default_keychain() {
  if (Keychain* replacement = g_replacement.load()) return *replacement;
  static SecretServiceKeychain real;
  return real;
}

Keychain* set_default_keychain(Keychain* keychain) { return g_replacement.exchange(keychain); }

// ---- In memory -----------------------------------------------------------------------------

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
  if (auto reason = invalid_entry_reason(service, account)) {
    return std::unexpected(KeychainError{KeychainErrorKind::InvalidEntry, *reason});
  }
  // Like the real store: being locked shows only when an item is touched.
  if (unavailable_) return check(service, account);
  return {};
}

KeychainResult<void> MemoryKeychain::set_password(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view password) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(service, account); !ok) return ok;
  items_.insert_or_assign({std::string(service), std::string(account)}, std::string(password));
  return {};
}

KeychainResult<std::string> MemoryKeychain::get_password(std::string_view service,
                                                         std::string_view account) {
  std::lock_guard lock(mutex_);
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
