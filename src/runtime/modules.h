// The program's loadable modules: libraries of our own that are opened only when a run needs
// them, so that the outside libraries they bring are not loaded by every run.
//
//   libkavrel_core.so           everything below the window application (linked normally)
//   libkavrel_window.so         the window application (GTK, WebKitGTK); opened by main()
//   libkavrel_net_curl.so       the HTTP transport (libcurl); opened by net::Client::build
//   libkavrel_keychain_secret.so  the Secret Service keychain (libsecret); opened by
//                               platform::SecretServiceKeychain
//   libkavrel_crypto_openssl.so   cryptography (libcrypto); opened by crypto/crypto.cpp
//   libkavrel_text_icu.so       case mapping beyond ASCII (ICU); opened by text/case.cpp
//
// A module lives in the folder of libkavrel_core.so and is never looked for anywhere else (not
// the current folder, not a search path). Each module links libkavrel_core.so, so it shares
// the process's one copy of logging, settings and the rest, and marks itself with
// KAVREL_DEFINE_MODULE(): open_module refuses a module built for another interface number or
// version before anything of it is called.
//
// Each module has one entry function whose type is declared in the header of the interface it
// implements (net/transport.h, platform/keychain.h, app/app.h); the module defines it against
// that declaration, so a module that does not fit fails to compile, not at run time.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "kavrel/version.h"

namespace kavrel::runtime {

// Raised whenever a type or a function shared between the core and a module changes in a way
// that an old module could not work with (the version is compared as well).
inline constexpr int kModuleInterface = 2;

// What each module carries under the name kavrel_module_info.
struct ModuleInfo {
  int interface_number;
  const char* version;
};

// The folder of libkavrel_core.so, where the modules are. Error when it can't be told.
std::expected<std::filesystem::path, std::string> module_folder();

// Opens a module of the module folder (by file name, e.g. "libkavrel_net_curl.so") and returns
// the address of its entry `entry_name`. The module stays loaded for the rest of the process.
// Errors (readable): "<file> was not found in <folder>", the loader's own text, "<file> was
// built for another version of Kavrel (...)", "<file> has no <entry>".
std::expected<void*, std::string> open_module(std::string_view file_name, const char* entry_name);

// The same, typed by the declaration of the entry function:
//   open_module_entry<decltype(kavrel_net_make_transport)>(kTransportModule, kTransportEntry)
template <class Function>
std::expected<Function*, std::string> open_module_entry(std::string_view file_name,
                                                        const char* entry_name) {
  auto address = open_module(file_name, entry_name);
  if (!address) return std::unexpected(std::move(address.error()));
  return reinterpret_cast<Function*>(*address);
}

}  // namespace kavrel::runtime

// Once in every module: the interface number and version it was built with. Protected: each
// module reads and reports its own, even where another module with the same symbol is loaded
// (a test that links the window module and opens the keychain module).
#define KAVREL_DEFINE_MODULE()                                                                   \
  extern "C" __attribute__((visibility("protected")))                                            \
  const ::kavrel::runtime::ModuleInfo kavrel_module_info = {::kavrel::runtime::kModuleInterface, \
                                                            KAVREL_VERSION}
