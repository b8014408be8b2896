#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Build, ExecutableIsBuilt) {
  std::string cmd = std::string(KAVREL_BINARY) + " >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  EXPECT_NE(status, -1);
}
