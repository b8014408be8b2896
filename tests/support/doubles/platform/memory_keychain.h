// A keychain in memory for tests, in place of the Secret Service.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keychain.h"

namespace kavrel::platform {

// A keychain in memory, for tests. It checks names like the real one and can play a store
// that is absent or locked.
class MemoryKeychain final : public Keychain {
 public:
  KeychainResult<void> open(std::string_view service, std::string_view account) override;
  KeychainResult<void> set_password(std::string_view service, std::string_view account,
                                    std::string_view password) override;
  KeychainResult<std::string> get_password(std::string_view service,
                                           std::string_view account) override;
  KeychainResult<void> delete_password(std::string_view service, std::string_view account) override;

  // From now on every call fails as Unavailable or Locked (false: works again).
  void set_unavailable(bool unavailable);
  void set_locked(bool locked);

  // Direct looks at the contents, bypassing the failure switches.
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  std::size_t size() const;

 private:
  KeychainResult<void> check(std::string_view service, std::string_view account) const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> items_;
  bool unavailable_ = false;
  bool locked_ = false;
};

}  // namespace kavrel::platform
