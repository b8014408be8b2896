// Runs a part of a test in a forked child, so that the process-wide logger can be
// installed from scratch each time; the child's standard error is collected.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace kavrel::test {

struct ChildResult {
  int exit_code = -1;  // 128 + signal when killed by a signal
  std::string err;     // everything the child wrote to standard error
};

using EnvList = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline ChildResult run_in_child(const EnvList& env, const std::function<int()>& body) {
  Subprocess child = Subprocess::fork(body, EnvChanges(env.begin(), env.end()));
  ChildResult result;
  result.exit_code = child.wait();
  result.err = child.err();
  return result;
}

}  // namespace kavrel::test
