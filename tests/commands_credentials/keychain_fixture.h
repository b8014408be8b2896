// The settings page's keychain commands run against the real Secret Service, each test's
// items under services of its own (support/isolated_keychain.h).
#pragma once

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "platform/keychain.h"
#include "support/isolated_keychain.h"

namespace kavrel::commands::testing {

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
  }

  test::IsolatedKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  logging::CaptureGuard logs;
};

}  // namespace kavrel::commands::testing
