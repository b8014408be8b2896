// Runs a part of a test in a forked child, so that the process-wide logger can be
// installed from scratch each time; the child's standard error is collected.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// The same with standard error on a terminal (a pseudo-terminal in raw mode, so the text
// arrives unchanged). Keep the child's output short: it is read once the child has ended.
inline ChildResult run_in_child_on_terminal(const EnvList& env, const std::function<int()>& body) {
  ChildResult result;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
  const std::string slave_name = ::ptsname(master);
  const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  struct termios mode {};
  ::tcgetattr(slave, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(slave, TCSANOW, &mode);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, 2);
    ::close(slave);
    ::close(master);
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    const int rc = body();
    std::fflush(nullptr);
    ::_exit(rc);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(slave);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  return result;
}

}  // namespace kavrel::test
