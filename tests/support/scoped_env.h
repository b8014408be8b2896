// Sets or unsets one environment variable for a scope and restores it afterwards; and the
// proxy-free environment the loopback tests run in.
// setenv is not thread-safe: use it in the test's own thread before starting work.
#pragma once

#include <optional>
#include <string>

namespace kavrel::test {

class ScopedEnv {
 public:
  // Sets `name` to `value`.
  ScopedEnv(std::string name, const std::string& value);
  // Unsets `name`.
  explicit ScopedEnv(std::string name);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Loopback traffic must never go through a proxy from the environment: the proxy variables
// are unset, and 127.0.0.1 and localhost are exempt, for the guard's lifetime.
class NoProxyEnv {
 public:
  NoProxyEnv() = default;

 private:
  ScopedEnv http_{"http_proxy"};
  ScopedEnv https_{"https_proxy"};
  ScopedEnv all_{"all_proxy"};
  ScopedEnv http_upper_{"HTTP_PROXY"};
  ScopedEnv https_upper_{"HTTPS_PROXY"};
  ScopedEnv all_upper_{"ALL_PROXY"};
  ScopedEnv no_{"no_proxy", "127.0.0.1,localhost"};
  ScopedEnv no_upper_{"NO_PROXY", "127.0.0.1,localhost"};
};

}  // namespace kavrel::test
