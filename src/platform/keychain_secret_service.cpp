// The keychain over the Secret Service (libsecret): the module libkavrel_keychain_secret.so,
// which platform::SecretServiceKeychain opens on first use (see keychain.h). Nothing outside
// this file calls libsecret.
//
// We talk to the service itself rather than through libsecret's password shortcuts: those
// unlock locked items with a password prompt (which hangs a headless run, or pops up in
// front of the user from a background command) and may fall back to a file-based store.
// Here a locked keyring is an error, and the only place a secret goes is the service.
#include <libsecret/secret.h>

#include <memory>

#include "logging/glib_bridge.h"
#include "platform/keychain.h"
#include "runtime/modules.h"

KAVREL_DEFINE_MODULE();

namespace kavrel::platform {

namespace {

const SecretSchema kSchema = {"com.kavrel.app.Password",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A list of items from a search: the list and a reference to each item.
struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  explicit ItemList(GList* list) : items(list) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

std::string message_of(const GError* error) {
  return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                       : std::string("unknown error");
}

KeychainError failure(std::string what, const GError* error) {
  return KeychainError{KeychainErrorKind::Failure, std::move(what) + ": " + message_of(error)};
}

KeychainError locked() {
  return KeychainError{KeychainErrorKind::Locked, std::string(kKeychainLockedText)};
}

KeychainResult<void> check_names(std::string_view service, std::string_view account) {
  if (auto reason = invalid_entry_reason(service, account)) {
    return std::unexpected(KeychainError{KeychainErrorKind::InvalidEntry, *reason});
  }
  return {};
}

// The process's connection to the Secret Service (libsecret shares one), with a session
// open so that secrets cross the bus encrypted.
KeychainResult<GObjectPtr<SecretService>> connect() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (service == nullptr) {
    return std::unexpected(KeychainError{KeychainErrorKind::Unavailable,
                                         "Secret Service is not available: " + message_of(raw)});
  }
  return GObjectPtr<SecretService>(service);
}

// Owns copies of the names, which the table points into.
struct Attributes {
  std::string service;
  std::string account;
  HashTablePtr table;

  Attributes(std::string_view s, std::string_view a)
      : service(s), account(a), table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
    g_hash_table_insert(table.get(), const_cast<char*>("account"), account.data());
  }
};

// Every item of ours under service and account, locked ones included; nothing is unlocked.
KeychainResult<std::unique_ptr<ItemList>> search(SecretService* service, const Attributes& attrs) {
  GError* raw = nullptr;
  GList* found = secret_service_search_sync(service, &kSchema, attrs.table.get(), SECRET_SEARCH_ALL,
                                            nullptr, &raw);
  ErrorPtr error(raw);
  if (raw != nullptr) {
    g_list_free_full(found, g_object_unref);
    return std::unexpected(failure("keychain search failed", raw));
  }
  return std::make_unique<ItemList>(found);
}

class LibsecretKeychain final : public Keychain {
 public:
  KeychainResult<void> open(std::string_view service, std::string_view account) override;
  KeychainResult<void> set_password(std::string_view service, std::string_view account,
                                    std::string_view password) override;
  KeychainResult<std::string> get_password(std::string_view service,
                                           std::string_view account) override;
  KeychainResult<void> delete_password(std::string_view service, std::string_view account) override;
};

KeychainResult<void> LibsecretKeychain::open(std::string_view service, std::string_view account) {
  if (auto ok = check_names(service, account); !ok) return ok;
  auto connection = connect();
  if (!connection) return std::unexpected(std::move(connection.error()));
  return {};
}

KeychainResult<void> LibsecretKeychain::set_password(std::string_view service,
                                                     std::string_view account,
                                                     std::string_view password) {
  if (auto ok = check_names(service, account); !ok) return ok;
  auto connection = connect();
  if (!connection) return std::unexpected(std::move(connection.error()));

  GError* raw = nullptr;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      connection->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  ErrorPtr alias_error(raw);
  if (raw != nullptr) return std::unexpected(failure("cannot find the default keyring", raw));
  if (!collection) {
    // Making one would need a password prompt; the user's desktop session sets it up.
    return std::unexpected(KeychainError{
        KeychainErrorKind::Unavailable,
        "the Secret Service has no default keyring (set one up and unlock it first)"});
  }
  if (secret_collection_get_locked(collection.get())) return std::unexpected(locked());

  const Attributes attrs(service, account);
  const std::string label = std::string(service) + " (" + std::string(account) + ")";
  ValuePtr value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  raw = nullptr;
  GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &kSchema, attrs.table.get(),
                                                      label.c_str(), value.get(),
                                                      SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  ErrorPtr create_error(raw);
  if (!item) return std::unexpected(failure("the Secret Service refused the item", raw));
  return {};
}

KeychainResult<std::string> LibsecretKeychain::get_password(std::string_view service,
                                                            std::string_view account) {
  if (auto ok = check_names(service, account); !ok) return std::unexpected(std::move(ok.error()));
  auto connection = connect();
  if (!connection) return std::unexpected(std::move(connection.error()));

  const Attributes attrs(service, account);
  auto found = search(connection->get(), attrs);
  if (!found) return std::unexpected(std::move(found.error()));
  if ((*found)->items == nullptr) {
    return std::unexpected(
        KeychainError{KeychainErrorKind::NotFound, std::string(kKeychainNotFoundText)});
  }
  for (GList* node = (*found)->items; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) continue;
    GError* raw = nullptr;
    secret_item_load_secret_sync(item, nullptr, &raw);
    ErrorPtr error(raw);
    if (raw != nullptr) return std::unexpected(failure("cannot read the keychain item", raw));
    ValuePtr value(secret_item_get_secret(item));
    if (!value) {
      return std::unexpected(
          KeychainError{KeychainErrorKind::Failure, "the keychain item holds no secret"});
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }
  return std::unexpected(locked());
}

KeychainResult<void> LibsecretKeychain::delete_password(std::string_view service,
                                                        std::string_view account) {
  if (auto ok = check_names(service, account); !ok) return ok;
  auto connection = connect();
  if (!connection) return std::unexpected(std::move(connection.error()));

  const Attributes attrs(service, account);
  auto found = search(connection->get(), attrs);
  if (!found) return std::unexpected(std::move(found.error()));
  if ((*found)->items == nullptr) {
    return std::unexpected(
        KeychainError{KeychainErrorKind::NotFound, std::string(kKeychainNotFoundText)});
  }
  // All or nothing as far as we can tell beforehand: a locked copy would survive.
  for (GList* node = (*found)->items; node != nullptr; node = node->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
      return std::unexpected(locked());
    }
  }
  for (GList* node = (*found)->items; node != nullptr; node = node->next) {
    GError* raw = nullptr;
    secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw);
    ErrorPtr error(raw);
    if (raw != nullptr) return std::unexpected(failure("cannot delete the keychain item", raw));
  }
  return {};
}

}  // namespace

}  // namespace kavrel::platform

extern "C" kavrel::platform::Keychain& kavrel_keychain_secret_service() {
  // libsecret reports through GLib; a command-line run loads GLib first here.
  kavrel::logging::install_glib_log_bridge();
  static kavrel::platform::LibsecretKeychain keychain;
  return keychain;
}
