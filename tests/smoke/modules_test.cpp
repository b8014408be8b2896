// The module loader (runtime/modules.h) as the core uses it for the HTTP transport and the
// keychain: modules come from the core's own folder, and a missing file or entry is an
// error that names it.
#include "runtime/modules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/transport.h"
#include "platform/keychain.h"

namespace kavrel::runtime {
namespace {

namespace fs = std::filesystem;

fs::path program_folder() { return fs::canonical(fs::path(KAVREL_BINARY).parent_path()); }

TEST(Modules, AreLookedForBesideTheCore) {
  const auto folder = module_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, program_folder());
  EXPECT_TRUE(fs::is_regular_file(*folder / "libkavrel_core.so"));
}

TEST(Modules, AMissingFileOrEntryIsNamed) {
  const auto missing = open_module("libkavrel_nothing.so", "kavrel_nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "libkavrel_nothing.so was not found in " + program_folder().string());

  const auto no_entry = open_module(net::kTransportModule, "kavrel_nothing");
  ASSERT_FALSE(no_entry);
  EXPECT_EQ(no_entry.error(), std::string(net::kTransportModule) + " has no kavrel_nothing");
}

TEST(Modules, TheTransportAndKeychainEntriesAnswer) {
  const auto make_transport = open_module_entry<decltype(kavrel_net_make_transport)>(
      net::kTransportModule, net::kTransportEntry);
  ASSERT_TRUE(make_transport) << make_transport.error();
  auto transport = (*make_transport)(net::ClientOptions{});
  ASSERT_TRUE(transport) << transport.error();
  EXPECT_NE(transport->get(), nullptr);

  const auto keychain = open_module_entry<decltype(kavrel_keychain_secret_service)>(
      platform::kSecretServiceModule, platform::kSecretServiceEntry);
  ASSERT_TRUE(keychain) << keychain.error();
  // One store per process, whoever asks.
  EXPECT_EQ(&(*keychain)(), &(*keychain)());
  // Names are checked before the store is reached.
  EXPECT_EQ((*keychain)().open("", "account").error().kind,
            platform::KeychainErrorKind::InvalidEntry);
}

}  // namespace
}  // namespace kavrel::runtime
