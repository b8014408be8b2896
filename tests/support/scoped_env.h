// Sets or unsets one environment variable for a scope and restores it afterwards.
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

}  // namespace kavrel::test
