// The installer with its link and executable in a temporary folder and a fake pkexec first
// on PATH, which records its arguments and then runs them (or plays a dismissed prompt or a
// refusal). The real pkexec and /usr/local/bin are never involved.
#include "cli_install/cli_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/capture.h"
#include "support/support.h"

namespace kavrel::cli_install {
namespace {

namespace fs = std::filesystem;

// Writes each argument on a line of its own (a call ends with a line "--end--"), then acts
// as FAKE_PKEXEC_MODE says.
constexpr std::string_view kFakePkexec = R"(#!/bin/sh
for arg in "$@"; do printf '%s\n' "$arg" >> "$FAKE_PKEXEC_LOG"; done
printf '%s\n' '--end--' >> "$FAKE_PKEXEC_LOG"
case "$FAKE_PKEXEC_MODE" in
  dismiss) echo "Error executing command as another user: Request dismissed" >&2; exit 126 ;;
  refuse) echo "Error executing command as another user: Not authorized" >&2
          printf 'This incident has been reported.\n' >&2; exit 127 ;;
  silent) exit 3 ;;
esac
exec "$@"
)";

// Parent folders come first because opening an output stream doesn't create them. An existing file
// at the path is overwritten, and its mode is replaced by read, write and execute for the owner
// alone.
void write_executable(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is closed when this statement ends. Linux refuses to
  // execute a file that is still open for writing.
  std::ofstream(path) << content;
  fs::permissions(path, fs::perms::owner_all);
}

// Inside this namespace the fixture hides the class under test, which has the same name, so the
// tests write cli_install::Installer for the latter. Members are initialised in declaration order:
// dir_ has to stay ahead of the paths built on it, and bin_ and log_ ahead of the environment
// entries.
class Installer : public ::testing::Test {
 protected:
  Installer() {
    write_executable(bin_ / "pkexec", kFakePkexec);
    write_executable(exe_, "#!/bin/sh\n");
    installer_.link_path = link_;
    // The lambda reads exe_ when install or status asks for it. Tests that need another
    // executable, or a failure, assign a new function.
    installer_.executable_path = [this]() -> std::expected<fs::path, std::string> { return exe_; };
    // Set explicitly so that the prompt route is taken whichever user runs the tests.
    installer_.as_root = false;
  }

  // The pkexec calls so far, each as its argument list.
  std::vector<std::vector<std::string>> pkexec_calls() const {
    // The list begins with one empty call and each end mark opens another, so there is always one
    // too many at the end. Two logged calls give three entries, and pop_back leaves two. A log
    // that doesn't exist yet yields no lines and therefore no calls. An argument containing a line
    // feed would come back as two entries.
    std::vector<std::vector<std::string>> calls(1);
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      if (line == "--end--") {
        calls.emplace_back();
      } else {
        calls.back().push_back(line);
      }
    }
    calls.pop_back();
    return calls;
  }

  std::optional<std::string> link_target() const {
    std::error_code ec;
    // This gives the text stored in the link without resolving it. A missing path and a regular
    // file both set ec, so either one reads as no link.
    auto target = fs::read_symlink(link_, ec);
    if (ec) return std::nullopt;
    return target.string();
  }

  test::TempDir dir_{"kavrel-install-"};
  const fs::path bin_ = dir_ / "fake bin";
  const fs::path log_ = dir_ / "pkexec.log";
  const fs::path exe_ = dir_ / "Apps" / "Kavrel" / "kavrel";
  // None of the folders from usr down exist at the start, so a test that needs the link's folder
  // in place creates it first.
  const fs::path link_ = dir_ / "usr" / "local" / "bin" / "kavrel";
  // The fake's folder goes in front, so a lookup of plain pkexec finds it before any other.
  test::ScopedEnv path_{"PATH", bin_.string() + ":" + std::getenv("PATH")};
  test::ScopedEnv log_env_{"FAKE_PKEXEC_LOG", log_.string()};
  // The script has no branch for "run", so it falls through to its exec line and the requested
  // command really takes effect. Tests shadow this value with a ScopedEnv of their own.
  test::ScopedEnv mode_{"FAKE_PKEXEC_MODE", "run"};
  logging::CaptureGuard logs_;
  cli_install::Installer installer_;
};

TEST_F(Installer, MakesTheFolderThenTheLinkThroughPkexec) {
  auto result = install(installer_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "CLI command installed! Open a new terminal and run: kavrel --help");
  EXPECT_EQ(link_target(), exe_.string());
  // The order matters, since ln can't create a link in a folder that isn't there. With -f an
  // existing entry is replaced, -n keeps ln from entering a folder that the old link points to,
  // and -- ends the options before the paths.
  EXPECT_EQ(pkexec_calls(),
            (std::vector<std::vector<std::string>>{
                {"/bin/mkdir", "-p", "--", link_.parent_path().string()},
                {"/bin/ln", "-s", "-f", "-n", "--", exe_.string(), link_.string()}}));
  auto logged = logs_.find("Created CLI symlink: " + link_.string() + " → " + exe_.string());
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, logging::Level::Info);

  EXPECT_TRUE(status(installer_).installed);
  // A second install finds the link and asks for nothing.
  EXPECT_EQ(install(installer_), "CLI command is already installed.");
  // The log grows over the whole test, so two is the mkdir and ln of the first install with
  // nothing added by the second.
  EXPECT_EQ(pkexec_calls().size(), 2u);
}

TEST_F(Installer, AnExistingFolderNeedsOnlyTheLinkPrompt) {
  fs::create_directories(link_.parent_path());
  ASSERT_TRUE(install(installer_));
  // This must be an ASSERT, because the next line indexes the first call.
  ASSERT_EQ(pkexec_calls().size(), 1u);
  EXPECT_EQ(pkexec_calls()[0][0], "/bin/ln");
}

TEST_F(Installer, WhateverStandsAtTheLinkPathIsReplaced) {
  const fs::path other = dir_ / "other" / "kavrel";
  write_executable(other, "#!/bin/sh\n");
  const fs::path folder = dir_ / "a folder";
  fs::create_directories(folder);
  struct Case {
    std::string what;
    std::function<void()> plant;
  };
  // The plant functions capture the local paths by reference and run only inside this test.
  const std::vector<Case> cases = {
      {"a regular file", [&] { std::ofstream(link_) << "old"; }},
      {"a link to another copy", [&] { fs::create_symlink(other, link_); }},
      {"a dangling link", [&] { fs::create_symlink(dir_ / "gone", link_); }},
      {"a link to a folder", [&] { fs::create_symlink(folder, link_); }},
  };
  for (bool as_root : {false, true}) {
    installer_.as_root = as_root;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (as_root ? " (root)" : " (pkexec)"));
      fs::create_directories(link_.parent_path());
      // Removing a link leaves its target alone. The path has to be free before planting, because
      // create_symlink throws when something is already there, such as the link from the previous
      // round.
      fs::remove(link_);
      c.plant();
      auto result = install(installer_);
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, "CLI command installed! Open a new terminal and run: kavrel --help");
      EXPECT_EQ(link_target(), exe_.string());
      EXPECT_TRUE(fs::is_empty(folder));  // not followed into the folder
    }
  }
}

TEST_F(Installer, AsRootTheLinkIsMadeDirectlyWithoutAPrompt) {
  installer_.as_root = true;
  auto result = install(installer_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(link_target(), exe_.string());
  EXPECT_TRUE(pkexec_calls().empty());
  // No temporary link is left beside it.
  std::vector<std::string> names;
  // Listing the whole folder catches a leftover under whatever name it might have.
  for (const auto& entry : fs::directory_iterator(link_.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"kavrel"});
}

TEST_F(Installer, AsRootAFolderThatCannotBeMadeIsAClearFailure) {
  installer_.as_root = true;
  // A regular file named usr makes every path below it fail with "Not a directory", even for root,
  // whom a permission bit would not stop. The error names the full folder that was wanted, not the
  // component in the way.
  std::ofstream(dir_ / "usr") << "a file where a folder should be";
  auto result = install(installer_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Failed: cannot create " + link_.parent_path().string() + ": Not a directory");
}

TEST_F(Installer, PathsReachTheLinkUnchangedAndNothingInThemRuns) {
  // Each name holds characters that a shell would split, expand or execute, or that would break up
  // a log line.
  const std::string tricky[] = {
      "it's here",
      "say \"hi\"",
      "$HOME and ${PATH}",
      "$(touch PWNED) `touch PWNED2`; touch PWNED3",
      "back\\slash & pipe | star *",
      "-n leading dash",
      "line\nfeed\ttab",
  };
  for (bool as_root : {false, true}) {
    for (const std::string& name : tricky) {
      SCOPED_TRACE(name + (as_root ? " (root)" : " (pkexec)"));
      installer_.as_root = as_root;
      const fs::path exe = dir_ / name / "Kavrel 1.0" / "kavrel";
      write_executable(exe, "#!/bin/sh\n");
      installer_.executable_path = [exe]() -> std::expected<fs::path, std::string> { return exe; };
      // The link's folder carries the name too, so both paths of the link are exercised.
      installer_.link_path = dir_ / ("bin " + name) / "kavrel";
      auto result = install(installer_);
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(fs::read_symlink(installer_.link_path).string(), exe.string());
      EXPECT_TRUE(status(installer_).installed);
    }
  }
  // A control character in a path never makes a log line of its own.
  for (const auto& event : logs_.events()) {
    EXPECT_EQ(event.line.find('\n'), std::string::npos) << event.line;
  }
  // The line feed and the tab appear in the log as a backslash followed by a letter.
  EXPECT_TRUE(logs_.contains("line\\nfeed\\ttab"));
  // The touch commands use relative names, so had one run, its file would be in the working
  // directory. The temporary folder is checked as well.
  for (const char* mark : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(fs::exists(dir_ / mark));
    EXPECT_FALSE(fs::exists(fs::current_path() / mark));
  }
}

TEST_F(Installer, ADismissedPromptCancelsBeforeAnythingElse) {
  test::ScopedEnv dismiss("FAKE_PKEXEC_MODE", "dismiss");
  EXPECT_EQ(install(installer_).error(), "Installation cancelled.");
  ASSERT_EQ(pkexec_calls().size(), 1u);  // the folder prompt only; no link prompt
  EXPECT_EQ(pkexec_calls()[0][0], "/bin/mkdir");
  // The fake exits before its exec line in this mode, so mkdir never ran.
  EXPECT_FALSE(fs::exists(link_.parent_path()));

  // With the folder present the mkdir step is skipped, and the dismissal now meets the link
  // prompt.
  fs::create_directories(link_.parent_path());
  EXPECT_EQ(install(installer_).error(), "Installation cancelled.");
  EXPECT_EQ(link_target(), std::nullopt);
  EXPECT_FALSE(logs_.contains("Created CLI symlink"));
}

TEST_F(Installer, ARefusalOrFailureCarriesTheHelpersText) {
  {
    test::ScopedEnv refuse("FAKE_PKEXEC_MODE", "refuse");
    // Both lines from standard error are kept with the break between them, while the final line
    // feed is dropped.
    EXPECT_EQ(install(installer_).error(),
              "Failed: Error executing command as another user: Not authorized\n"
              "This incident has been reported.");
  }
  {
    test::ScopedEnv silent("FAKE_PKEXEC_MODE", "silent");
    // With nothing on standard error, the exit status stands in for the text.
    EXPECT_EQ(install(installer_).error(), "Failed: exit status 3");
  }
  // A program name containing a slash isn't searched for on PATH, so the fake can't be picked up
  // and the launch itself fails, which has a message of its own.
  installer_.pkexec = (dir_ / "no such pkexec").string();
  EXPECT_EQ(install(installer_).error(), "Failed to run pkexec: No such file or directory");
  EXPECT_EQ(link_target(), std::nullopt);
}

TEST_F(Installer, AnUnknownExecutablePathStopsAtOnce) {
  installer_.executable_path = []() -> std::expected<fs::path, std::string> {
    return std::unexpected(std::string("No such file or directory"));
  };
  EXPECT_EQ(install(installer_).error(), "Could not determine app path: No such file or directory");
  EXPECT_TRUE(pkexec_calls().empty());
  // Status has no error to return here, so an unknown executable counts as not installed.
  EXPECT_FALSE(status(installer_).installed);
}

TEST_F(Installer, StatusReportsOnlyALinkToThisExecutable) {
  fs::create_directories(link_.parent_path());
  const fs::path other = dir_ / "elsewhere" / "Kavrel" / "kavrel";
  write_executable(other, "#!/bin/sh\n");
  struct Case {
    std::string what;
    std::function<void()> plant;
    bool installed;
  };
  // The last two links differ in text from the executable's path but resolve to it. From
  // usr/local/bin, three steps up lead to the temporary folder, and Apps/Kavrel/kavrel continues
  // from there.
  const std::vector<Case> cases = {
      {"nothing", [] {}, false},
      {"a regular file", [&] { std::ofstream(link_) << "x"; }, false},
      {"a link to another program", [&] { fs::create_symlink(other, link_); }, false},
      {"a link to this executable", [&] { fs::create_symlink(exe_, link_); }, true},
      {"a relative link to it", [&] { fs::create_symlink("../../../Apps/Kavrel/kavrel", link_); },
       true},
      {"a link through a linked folder",
       [&] {
         fs::create_directory_symlink(exe_.parent_path(), dir_ / "via");
         fs::create_symlink(dir_ / "via" / "kavrel", link_);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(link_);
    c.plant();
    // The whole struct is compared, so the link path and platform name must be filled in even when
    // nothing is installed.
    EXPECT_EQ(status(installer_), (InstallStatus{c.installed, link_.string(), "linux"}));
  }
}

TEST(InstallerDefaults, AReplacedProgramIsLinkedByItsPath) {
  test::TempDir dir("kavrel-deleted-");
  // Linux adds " (deleted)" to the target of /proc/self/exe once the running file has been removed
  // or replaced. The mark is cut so that the link points to the path where the new program stands.
  EXPECT_EQ(without_deleted_mark("/opt/kavrel/kavrel (deleted)"), "/opt/kavrel/kavrel");
  EXPECT_EQ(without_deleted_mark("/opt/kavrel/kavrel"), "/opt/kavrel/kavrel");
  // A file really named so keeps its name.
  const fs::path named = dir / "kavrel (deleted)";
  // The file has to exist, since its presence is what tells a real name from the mark.
  std::ofstream(named) << "x";
  EXPECT_EQ(without_deleted_mark(named), named);
}

TEST(InstallerDefaults, TheRealPlaces) {
  const cli_install::Installer defaults;
  EXPECT_EQ(defaults.link_path, "/usr/local/bin/kavrel");
  EXPECT_EQ(defaults.pkexec, "pkexec");
  // Left unset, unlike in the fixture, which forces a value.
  EXPECT_FALSE(defaults.as_root.has_value());
  auto self = current_executable();
  ASSERT_TRUE(self) << self.error();
  EXPECT_EQ(*self, fs::read_symlink("/proc/self/exe"));
  EXPECT_TRUE(self->is_absolute());
}

}  // namespace
}  // namespace kavrel::cli_install
