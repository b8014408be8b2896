// Generic passwords kept by the operating system's secret store, named by a service and an
// account. On Linux the store is the Secret Service (gnome-keyring, KWallet...) reached over
// D-Bus through libsecret; tests of other modules use an in-memory keychain instead
// (tests/support/doubles/platform/memory_keychain.h).
//
// Secrets only ever live in the secret store and in the caller's memory: nothing here writes
// them to a file or a log line, and no error text carries a password.
//
//   auto entry = platform::KeychainEntry::open("com.kavrel.cli-totp", "cli-totp-1");
//   if (!entry) return "Keychain init error: " + entry.error().message;
//   if (auto stored = entry->set_password(secret); !stored) ...
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kavrel::platform {

enum class KeychainErrorKind {
  InvalidEntry,  // the service or account can't name an item (empty, NUL, not UTF-8)
  Unavailable,   // no secret store answers (no session bus, no Secret Service)
  Locked,        // the store is there but locked; we never unlock it behind the user's back
  NotFound,      // no item under that service and account
  Failure,       // any other refusal or fault of the store
};

struct KeychainError {
  KeychainErrorKind kind = KeychainErrorKind::Failure;
  std::string message;  // readable, never holds a secret

  bool not_found() const { return kind == KeychainErrorKind::NotFound; }
  friend bool operator==(const KeychainError&, const KeychainError&) = default;
};

// The texts both stores use for the usual refusals.
inline constexpr std::string_view kKeychainNotFoundText =
    "no keychain item for this service and account";
inline constexpr std::string_view kKeychainLockedText =
    "the keyring is locked; unlock it (for example by logging in to the desktop) and retry";

template <class T>
using KeychainResult = std::expected<T, KeychainError>;

// One secret store. Implementations are thread-safe.
class Keychain {
 public:
  virtual ~Keychain() = default;

  // Checks that service and account can name an item and that the store can be reached.
  // The item itself need not exist.
  virtual KeychainResult<void> open(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its password.
  virtual KeychainResult<void> set_password(std::string_view service, std::string_view account,
                                            std::string_view password) = 0;
  // The password bytes as stored; NotFound when there is no such item.
  virtual KeychainResult<std::string> get_password(std::string_view service,
                                                   std::string_view account) = 0;
  // Removes the item; NotFound when there is no such item (callers decide whether that
  // matters).
  virtual KeychainResult<void> delete_password(std::string_view service,
                                               std::string_view account) = 0;
};

// The Secret Service through libsecret. Items go to the default collection ("login" on a
// usual desktop) under a schema with the attributes "service" and "account". A locked
// collection or item is reported as Locked and never unlocked from here: unlocking would
// pop up a password prompt, which a command-line run or a headless session can't answer.
//
// libsecret and what it brings are loaded only by runs that touch the keychain: the store
// itself is the module libkavrel_keychain_secret.so (keychain_secret_service.cpp), opened
// on the first call with usable names. A module that can't be opened makes every call fail
// as Unavailable, with the loader's reason.
class SecretServiceKeychain final : public Keychain {
 public:
  KeychainResult<void> open(std::string_view service, std::string_view account) override;
  KeychainResult<void> set_password(std::string_view service, std::string_view account,
                                    std::string_view password) override;
  KeychainResult<std::string> get_password(std::string_view service,
                                           std::string_view account) override;
  KeychainResult<void> delete_password(std::string_view service, std::string_view account) override;
};

// The item named by one service and account, in one keychain. Opening checks the names and
// reaches the store; the operations then go to the store each time.
class KeychainEntry {
 public:
  static KeychainResult<KeychainEntry> open(std::string service, std::string account);
  static KeychainResult<KeychainEntry> open(std::string service, std::string account,
                                            Keychain& keychain);

  KeychainResult<void> set_password(std::string_view password) const;
  KeychainResult<std::string> get_password() const;
  KeychainResult<void> delete_password() const;

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

 private:
  KeychainEntry(std::string service, std::string account, Keychain& keychain)
      : service_(std::move(service)), account_(std::move(account)), keychain_(&keychain) {}

  std::string service_;
  std::string account_;
  Keychain* keychain_;
};

// Why service and account can't name an item, or nothing when they can: both must be
// non-empty UTF-8 text without NUL characters.
std::optional<std::string> invalid_entry_reason(std::string_view service, std::string_view account);

// ---- Process default ---------------------------------------------------------------------

// The process-wide keychain: the Secret Service unless a test installed a replacement.
Keychain& default_keychain();

// Installs a replacement (not owned; it must outlive its use), or the real one again with
// nullptr. Returns the previously installed replacement (nullptr when it was the real one).
Keychain* set_default_keychain(Keychain* keychain);

// Installs a replacement for the lifetime of the guard, then restores the previous one.
class ScopedDefaultKeychain {
 public:
  explicit ScopedDefaultKeychain(Keychain& keychain) : previous_(set_default_keychain(&keychain)) {}
  ~ScopedDefaultKeychain() { set_default_keychain(previous_); }
  ScopedDefaultKeychain(const ScopedDefaultKeychain&) = delete;
  ScopedDefaultKeychain& operator=(const ScopedDefaultKeychain&) = delete;

 private:
  Keychain* previous_;
};

// The keychain module's file and its one entry: the process's Secret Service keychain.
inline constexpr const char* kSecretServiceModule = "libkavrel_keychain_secret.so";
inline constexpr const char* kSecretServiceEntry = "kavrel_keychain_secret_service";

}  // namespace kavrel::platform

extern "C" kavrel::platform::Keychain& kavrel_keychain_secret_service();
