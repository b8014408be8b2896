/*
 * Checks the guards for folders, HOME and environment variables by nesting them in scopes and
 * comparing the state inside each scope with the state after it. The fixture helpers are checked
 * by writing and reading back bytes, and by provoking their failures.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/support.h"

namespace kavrel::test {
namespace {

// Keeps an unset variable (nullopt) apart from one set to "", a difference the restore checks
// depend on.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(TempDir, FreshFolderRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempDir a;
    TempDir b;
    // Copied out of the scope so the path can still be tested after its guard is gone.
    kept = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(std::filesystem::is_directory(a.path()));
    EXPECT_TRUE(std::filesystem::is_empty(a.path()));
    const auto file = a.write_file("deep/er/x.txt", "data");
    EXPECT_EQ(file, a / "deep/er/x.txt");
    EXPECT_EQ(read_file(file), "data");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempHome, SetsAndRestoresHome) {
  const auto before = env("HOME");
  std::filesystem::path home;
  {
    TempHome temp;
    home = temp.path();
    EXPECT_EQ(env("HOME"), temp.str());
    EXPECT_TRUE(std::filesystem::is_directory(home));
    {
      // The inner guard saves the outer guard's folder as the old HOME, and so returns to that
      // one, not to the original.
      TempHome nested;
      EXPECT_EQ(env("HOME"), nested.str());
    }
    EXPECT_EQ(env("HOME"), temp.str());
  }
  EXPECT_EQ(env("HOME"), before);
  EXPECT_FALSE(std::filesystem::exists(home));

  // Without HOME it is unset again afterwards.
  {
    ScopedEnv no_home("HOME");
    {
      TempHome temp;
      EXPECT_TRUE(env("HOME").has_value());
    }
    EXPECT_EQ(env("HOME"), std::nullopt);
  }
  EXPECT_EQ(env("HOME"), before);
}

TEST(ScopedEnv, SetsUnsetsAndRestores) {
  const char* name = "KAVREL_HOST_SELFTEST";
  // The final check expects the variable to be unset again, which only holds if it starts that
  // way.
  ASSERT_EQ(env(name), std::nullopt);
  {
    ScopedEnv set(name, "http://127.0.0.1:1");
    EXPECT_EQ(env(name), "http://127.0.0.1:1");
    {
      ScopedEnv over(name, "http://127.0.0.1:2");
      EXPECT_EQ(env(name), "http://127.0.0.1:2");
      {
        ScopedEnv gone(name);
        EXPECT_EQ(env(name), std::nullopt);
      }
      EXPECT_EQ(env(name), "http://127.0.0.1:2");
    }
    EXPECT_EQ(env(name), "http://127.0.0.1:1");
    // Destroyed before `set`, so it first puts back the ":1" value, and then `set` unsets the
    // variable.
    ScopedEnv empty(name, "");
    EXPECT_EQ(env(name), "");
  }
  EXPECT_EQ(env(name), std::nullopt);
}

TEST(Fixtures, PathsAndReading) {
  EXPECT_TRUE(std::filesystem::is_regular_file(real_fixture("SOURCES.md")));
  EXPECT_EQ(read_file(test_fixture("support_selftest/hello.txt")), "fixture bytes\n");

  TempDir dir;
  EXPECT_TRUE(write_file(dir / "a/b.bin", std::string("\0\1", 2)));
  EXPECT_EQ(read_file(dir / "a/b.bin"), std::string("\0\1", 2));
  EXPECT_TRUE(write_file(dir / "empty", ""));
  EXPECT_EQ(read_file(dir / "empty"), "");
  // EXPECT_NONFATAL_FAILURE catches the failure the helper reports and passes only if its message
  // contains the given text.
  EXPECT_NONFATAL_FAILURE(read_file(dir / "missing"), "cannot read");
  EXPECT_NONFATAL_FAILURE(Reply::file((dir / "missing").string()), "fixture file not found");
}

}  // namespace
}  // namespace kavrel::test
