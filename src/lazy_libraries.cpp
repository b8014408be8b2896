// libcurl (the network) and libsecret (the keychain) bring some forty further libraries with
// them, and loading those costs every run of the program more than everything else it does
// at start-up, while most command-line runs never reach the network or the keychain. The
// executable therefore does not name them as its dependencies: this file defines the
// functions of theirs that the program calls, and each opens its library on first use and
// passes the call on. Tests and benchmarks link the libraries as usual.
//
// A library that can't be opened ends the process the way a missing dependency would have
// ended it at start-up, with the loader's status 127.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void cannot_load(const char* what) {
  const char* reason = ::dlerror();
  std::fflush(stdout);
  std::fprintf(stderr, "kavrel: cannot load %s: %s\n", what, reason ? reason : "unknown error");
  std::fflush(stderr);
  std::_Exit(127);
}

void* open_library(const char* soname) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) cannot_load(soname);
  return handle;
}

void* curl_library() {
  static void* const handle = open_library("libcurl.so.4");
  return handle;
}

void* secret_library() {
  static void* const handle = open_library("libsecret-1.so.0");
  return handle;
}

// The library's own definition: looked up in the library itself, so never this file's.
template <class Fn>
Fn* resolve(void* library, const char* name) {
  void* address = ::dlsym(library, name);
  if (address == nullptr) cannot_load(name);
  return reinterpret_cast<Fn*>(address);
}

}  // namespace

// Each forwarder resolves its target once (a function-local static, safe across threads).
#define KAVREL_FORWARD(library, name, ...)                               \
  static auto* const real = resolve<decltype(::name)>(library(), #name); \
  return real(__VA_ARGS__)

extern "C" {

// ---- libcurl -------------------------------------------------------------------------------

CURLcode curl_global_init(long flags) { KAVREL_FORWARD(curl_library, curl_global_init, flags); }

CURL* curl_easy_init() { KAVREL_FORWARD(curl_library, curl_easy_init); }

void curl_easy_cleanup(CURL* handle) { KAVREL_FORWARD(curl_library, curl_easy_cleanup, handle); }

void curl_easy_reset(CURL* handle) { KAVREL_FORWARD(curl_library, curl_easy_reset, handle); }

CURLcode curl_easy_perform(CURL* handle) {
  KAVREL_FORWARD(curl_library, curl_easy_perform, handle);
}

const char* curl_easy_strerror(CURLcode code) {
  KAVREL_FORWARD(curl_library, curl_easy_strerror, code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  KAVREL_FORWARD(curl_library, curl_slist_append, list, text);
}

void curl_slist_free_all(curl_slist* list) {
  KAVREL_FORWARD(curl_library, curl_slist_free_all, list);
}

// The option's number tells the type of its one value, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static auto* const real =
      resolve<decltype(::curl_easy_setopt)>(curl_library(), "curl_easy_setopt");
  std::va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    result = real(handle, option, va_arg(args, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(handle, option, va_arg(args, curl_off_t));
  } else {
    result = real(handle, option, va_arg(args, curl_blob*));
  }
  va_end(args);
  return result;
}

// Every piece of information is read through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  static auto* const real =
      resolve<decltype(::curl_easy_getinfo)>(curl_library(), "curl_easy_getinfo");
  std::va_list args;
  va_start(args, info);
  void* target = va_arg(args, void*);
  va_end(args);
  return real(handle, info, target);
}

// ---- libsecret -----------------------------------------------------------------------------

SecretService* secret_service_get_sync(SecretServiceFlags flags, GCancellable* cancellable,
                                       GError** error) {
  KAVREL_FORWARD(secret_library, secret_service_get_sync, flags, cancellable, error);
}

GList* secret_service_search_sync(SecretService* service, const SecretSchema* schema,
                                  GHashTable* attributes, SecretSearchFlags flags,
                                  GCancellable* cancellable, GError** error) {
  KAVREL_FORWARD(secret_library, secret_service_search_sync, service, schema, attributes, flags,
                 cancellable, error);
}

SecretCollection* secret_collection_for_alias_sync(SecretService* service, const gchar* alias,
                                                   SecretCollectionFlags flags,
                                                   GCancellable* cancellable, GError** error) {
  KAVREL_FORWARD(secret_library, secret_collection_for_alias_sync, service, alias, flags,
                 cancellable, error);
}

gboolean secret_collection_get_locked(SecretCollection* self) {
  KAVREL_FORWARD(secret_library, secret_collection_get_locked, self);
}

SecretItem* secret_item_create_sync(SecretCollection* collection, const SecretSchema* schema,
                                    GHashTable* attributes, const gchar* label, SecretValue* value,
                                    SecretItemCreateFlags flags, GCancellable* cancellable,
                                    GError** error) {
  KAVREL_FORWARD(secret_library, secret_item_create_sync, collection, schema, attributes, label,
                 value, flags, cancellable, error);
}

gboolean secret_item_delete_sync(SecretItem* self, GCancellable* cancellable, GError** error) {
  KAVREL_FORWARD(secret_library, secret_item_delete_sync, self, cancellable, error);
}

gboolean secret_item_get_locked(SecretItem* self) {
  KAVREL_FORWARD(secret_library, secret_item_get_locked, self);
}

SecretValue* secret_item_get_secret(SecretItem* self) {
  KAVREL_FORWARD(secret_library, secret_item_get_secret, self);
}

gboolean secret_item_load_secret_sync(SecretItem* self, GCancellable* cancellable, GError** error) {
  KAVREL_FORWARD(secret_library, secret_item_load_secret_sync, self, cancellable, error);
}

const gchar* secret_value_get(SecretValue* value, gsize* length) {
  KAVREL_FORWARD(secret_library, secret_value_get, value, length);
}

SecretValue* secret_value_new(const gchar* secret, gssize length, const gchar* content_type) {
  KAVREL_FORWARD(secret_library, secret_value_new, secret, length, content_type);
}

void secret_value_unref(gpointer value) {
  KAVREL_FORWARD(secret_library, secret_value_unref, value);
}

}  // extern "C"
