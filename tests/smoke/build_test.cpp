#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

// The built program answers its help in command-line mode (no window, no network).
TEST(Build, ExecutableAnswersHelp) {
  std::string cmd = std::string(KAVREL_BINARY) + " --help >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
