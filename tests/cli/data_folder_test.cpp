// The data folder as the built program meets it: private modes, a log folder that can't be
// written, a data folder in the wrong place, and colour on a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli_env.h"
#include "support/fixtures.h"

namespace kavrel::test {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Warnings shown, colour asked for: what a user at a pipe sees.
const std::map<std::string, std::string> kWarnings = {{"KAVREL_LOG", "warn"}, {"NO_COLOR", ""}};

TEST(DataFolder, IsTheUsersAloneAndOlderOnesAreClosed) {
  CliEnv env;
  env.disable_auth();
  ::chmod(env.data_dir().c_str(), 0755);
  ::chmod((env.data_dir() / "settings.json").c_str(), 0644);
  // With warnings shown the log folder and file are made at start-up (KAVREL_LOG=off makes
  // none until something is logged).
  const ProcessResult r = env.run({"list-projects"}, {{"KAVREL_LOG", "warn"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(env.data_dir()), 0700u);
  EXPECT_EQ(mode_of(env.data_dir() / "settings.json"), 0600u);
  EXPECT_EQ(mode_of(env.data_dir() / "logs"), 0700u);
  for (const auto& entry : fs::directory_iterator(env.data_dir() / "logs")) {
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
  }
}

// Without a writable log folder the command still runs: one warning naming the folder, no
// colour on a pipe, and the answer on standard output.
TEST(DataFolder, UnwritableLogFolderStillRunsCommands) {
  CliEnv env;
  env.disable_auth();
  // A file where the logs folder should be stops writes even for root.
  write_file(env.data_dir() / "logs", "not a folder");
  const ProcessResult r = env.run({"list-projects"}, kWarnings);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("]\n")) << r.out;
  EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
  EXPECT_NE(r.err.find(" WARN kavrel::logging: Log files unavailable, logging to standard error "
                       "only path=" +
                       (env.data_dir() / "logs").string() + " error=Not a directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "colour on a pipe";
}

// A read-only data folder: reading commands work. Permissions do not bind root, so there the
// test has nothing to show.
TEST(DataFolder, ReadOnlyDataFolderStillAnswersReads) {
  CliEnv env;
  env.disable_auth();
  ASSERT_EQ(env.run({"list-projects"}, kWarnings).status, 0);  // makes the database and logs
  ::chmod((env.data_dir() / "logs").c_str(), 0500);
  if (::access((env.data_dir() / "logs").c_str(), W_OK) == 0) {
    ::chmod((env.data_dir() / "logs").c_str(), 0700);
    GTEST_SKIP() << "running as root: file modes do not stop writes (the file-in-place case "
                    "covers the log folder)";
  }
  const ProcessResult r = env.run({"list-projects"}, kWarnings);
  ::chmod((env.data_dir() / "logs").c_str(), 0700);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("]\n")) << r.out;
  EXPECT_NE(r.err.find("Log files unavailable, logging to standard error only path=" +
                       (env.data_dir() / "logs").string()),
            std::string::npos)
      << r.err;
}

// A data folder that is a file: the error says which path. (Without a settings file the
// access gate is on; a code makes it open the database.)
TEST(DataFolder, MisplacedDataFolderIsNamed) {
  CliEnv env;
  fs::create_directories(env.data_dir().parent_path());
  write_file(env.data_dir(), "a file where the data folder should be");
  auto run_env = kWarnings;
  run_env["KAVREL_OTP"] = "123456";
  const ProcessResult r = env.run({"list-projects"}, run_env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Log files unavailable, logging to standard error only path=" +
                       (env.data_dir() / "logs").string() + " error=Not a directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Error: DB init failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(data folder " + env.data_dir().string() + ")\n"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kavrel::test
