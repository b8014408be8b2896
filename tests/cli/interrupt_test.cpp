// Ctrl-C and SIGTERM outside a scan: the process ends the way the signal ends it, and no
// thread waits for signals until a scan starts.
#include "cli/interrupt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>

namespace kavrel::cli {
namespace {

long thread_count() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

TEST(Interrupt, OutsideAScanTheSignalEndsTheProcessWithoutAWatcherThread) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(signal, SIG_DFL);  // as a shell starts a command in the foreground
      install_interrupt_handling();
      if (thread_count() != 1) ::_exit(3);
      ::raise(signal);
      ::_exit(2);  // only if the signal did not end the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), signal);
  }
}

}  // namespace
}  // namespace kavrel::cli
