// The keychain's entry handle, process default and the Secret Service's loading.
#include "platform/keychain.h"

#include <atomic>

#include "runtime/modules.h"
#include "text/text.h"

namespace kavrel::platform {

namespace {

// Returns the first reason found, or nothing for a usable name. NUL needs its own test because it
// is valid UTF-8: "a\0b" would pass the last check, yet end after "a" as a C string.
std::optional<std::string> invalid_name(std::string_view what, std::string_view name) {
  if (name.empty()) return std::string(what) + " is empty";
  if (name.find('\0') != std::string_view::npos) {
    return std::string(what) + " contains a NUL character";
  }
  if (!text::is_valid_utf8(name)) return std::string(what) + " is not valid UTF-8";
  return std::nullopt;
}

// Null stands for the real store. The atomic covers only the pointer: a reference already given
// out by default_keychain() isn't tracked, so the replacement must outlive such uses.
std::atomic<Keychain*> g_replacement{nullptr};

// The keychain module's store, opened once per process (also when that failed: the reason
// then stays the answer).
KeychainResult<Keychain*> secret_service() {
  static const KeychainResult<Keychain*> store = []() -> KeychainResult<Keychain*> {
    auto entry = runtime::open_module_entry<decltype(kavrel_keychain_secret_service)>(
        kSecretServiceModule, kSecretServiceEntry);
    if (!entry) {
      return std::unexpected(KeychainError{
          KeychainErrorKind::Unavailable,
          "Secret Service is not available: cannot load the keychain module: " + entry.error()});
    }
    // The entry returns a reference, and only its address is kept; nothing here owns or deletes
    // the store.
    return &(*entry)();
  }();
  return store;
}

KeychainResult<Keychain*> secret_service_for(std::string_view service, std::string_view account) {
  // Names are checked before the module is opened, so a bad name reports InvalidEntry even where
  // the module can't be loaded, and doesn't cause a load.
  if (auto reason = invalid_entry_reason(service, account)) {
    return std::unexpected(KeychainError{KeychainErrorKind::InvalidEntry, *reason});
  }
  return secret_service();
}

}  // namespace

std::optional<std::string> invalid_entry_reason(std::string_view service,
                                                std::string_view account) {
  // The service goes first; when both names are bad, only its reason is reported.
  if (auto reason = invalid_name("keychain service name", service)) return reason;
  return invalid_name("keychain account name", account);
}

// ---- Entry ---------------------------------------------------------------------------------

KeychainResult<KeychainEntry> KeychainEntry::open(std::string service, std::string account) {
  // The default is picked once, at opening. An entry keeps that keychain even if
  // set_default_keychain installs another one later.
  return open(std::move(service), std::move(account), default_keychain());
}

KeychainResult<KeychainEntry> KeychainEntry::open(std::string service, std::string account,
                                                  Keychain& keychain) {
  // The names are only lent to the store here and are moved into the entry after it has accepted
  // them, so the moves must stay below this call.
  if (auto opened = keychain.open(service, account); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  // The entry keeps the keychain's address, not a copy, so the keychain must outlive the entry.
  return KeychainEntry(std::move(service), std::move(account), keychain);
}

// Like the two operations below, it passes the stored names on each time and returns the store's
// answer unchanged, so a store that became locked or unreachable after opening shows up here.
KeychainResult<void> KeychainEntry::set_password(std::string_view password) const {
  return keychain_->set_password(service_, account_, password);
}

KeychainResult<std::string> KeychainEntry::get_password() const {
  return keychain_->get_password(service_, account_);
}

KeychainResult<void> KeychainEntry::delete_password() const {
  return keychain_->delete_password(service_, account_);
}

// ---- Secret Service ------------------------------------------------------------------------

KeychainResult<void> SecretServiceKeychain::open(std::string_view service,
                                                 std::string_view account) {
  // The four methods share this path: check the names, get the module's store, forward the call.
  // They hold no state of their own, and a failed load is reported again by each call with usable
  // names.
  auto store = secret_service_for(service, account);
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->open(service, account);
}

KeychainResult<void> SecretServiceKeychain::set_password(std::string_view service,
                                                         std::string_view account,
                                                         std::string_view password) {
  auto store = secret_service_for(service, account);
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->set_password(service, account, password);
}

KeychainResult<std::string> SecretServiceKeychain::get_password(std::string_view service,
                                                                std::string_view account) {
  auto store = secret_service_for(service, account);
  // The lookup's result holds a Keychain pointer and this method's a string, so the error is moved
  // into a new result.
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->get_password(service, account);
}

KeychainResult<void> SecretServiceKeychain::delete_password(std::string_view service,
                                                            std::string_view account) {
  auto store = secret_service_for(service, account);
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->delete_password(service, account);
}

// ---- Process default -----------------------------------------------------------------------

Keychain& default_keychain() {
  // Read on each call, so a replacement takes effect at once for later callers. The real keychain
  // is built when first needed, and building it loads nothing; the module waits for a call with
  // usable names.
  if (Keychain* replacement = g_replacement.load()) return *replacement;
  static SecretServiceKeychain real;
  return real;
}

// Swaps and returns the old pointer in one step, so no other thread's change can slip in between.
// ScopedDefaultKeychain puts that pointer back, so nested guards must end in reverse order.
Keychain* set_default_keychain(Keychain* keychain) { return g_replacement.exchange(keychain); }

}  // namespace kavrel::platform
