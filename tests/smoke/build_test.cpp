#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs a shell command line and collects what it prints.
Outcome run(const std::string& command) {
  Outcome result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The program run with no arguments (window mode) in a clean environment without a display,
// so a window application that got as far as GTK gives up at once.
Outcome run_window_mode(const std::string& program, const fs::path& home) {
  std::string env = "env -i HOME=" + quote(home.string()) + " PATH=/usr/bin:/bin NO_COLOR=1";
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* v = std::getenv(name)) env += std::string(" ") + name + "=" + quote(v);
  }
  return run(env + " " + quote(program));
}

std::vector<std::string> needed_libraries(const std::string& file) {
  const Outcome r = run("readelf -d " + quote(file));
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> libs;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    const auto from = line.find('[', open);
    const auto to = line.find(']', from);
    if (from != std::string::npos && to != std::string::npos) {
      libs.push_back(line.substr(from + 1, to - from - 1));
    }
  }
  return libs;
}

// Names of the functions and objects a file defines for others (not weak ones).
std::set<std::string> strong_exports(const std::string& file) {
  const Outcome r = run("nm -D --defined-only " + quote(file));
  EXPECT_EQ(r.status, 0) << r.output;
  std::set<std::string> names;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    if (type == "T" || type == "D" || type == "B" || type == "R") names.insert(name);
  }
  return names;
}

fs::path window_module() { return fs::path(KAVREL_BINARY).parent_path() / "libkavrel_window.so"; }

// The built program answers its help in command-line mode (no window, no network).
TEST(Build, ExecutableAnswersHelp) {
  std::string cmd = std::string(KAVREL_BINARY) + " --help >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Command-line runs must not pay for loading the desktop libraries, nor the network and
// keychain libraries that only some commands open when they need them.
TEST(Build, ExecutableNamesNoDesktopNetworkOrKeychainLibrary) {
  const auto libs = needed_libraries(KAVREL_BINARY);
  ASSERT_FALSE(libs.empty());
  for (const std::string& lib : libs) {
    for (const char* heavy : {"gtk", "gdk", "webkit", "javascriptcore", "soup", "appindicator",
                              "notify", "curl", "secret"}) {
      EXPECT_EQ(lib.find(heavy), std::string::npos) << lib;
    }
  }
}

// The module takes logging, settings, the database and the rest from the executable: no
// definition may exist in both, or the process would hold two of each.
TEST(Build, WindowModuleDefinesNothingTheExecutableDefines) {
  ASSERT_TRUE(fs::exists(window_module()));
  const auto module = strong_exports(window_module().string());
  const auto program = strong_exports(KAVREL_BINARY);
  EXPECT_TRUE(module.contains("kavrel_window_main"));
  const std::set<std::string> linker_marks = {"_edata", "_end", "__bss_start", "_init", "_fini"};
  for (const std::string& name : module) {
    if (linker_marks.contains(name)) continue;
    EXPECT_FALSE(program.contains(name)) << name;
  }
  for (const std::string& lib : needed_libraries(window_module().string())) {
    EXPECT_EQ(lib.find("kavrel"), std::string::npos) << lib;
  }
}

// Window mode opens the module from the program's own folder, also when started through a
// link from elsewhere, and gets as far as GTK (which finds no display: status 101).
TEST(Build, WindowModeLoadsTheModuleBesideTheProgram) {
  kavrel::test::TempDir home;
  const Outcome direct = run_window_mode(KAVREL_BINARY, home.path());
  EXPECT_EQ(direct.status, 101) << direct.output;
  EXPECT_NE(direct.output.find("failed to initialize GTK"), std::string::npos) << direct.output;

  kavrel::test::TempDir elsewhere;
  fs::create_symlink(KAVREL_BINARY, elsewhere / "kavrel");
  const Outcome linked = run_window_mode((elsewhere / "kavrel").string(), home.path());
  EXPECT_EQ(linked.status, 101) << linked.output;
}

// A program without its module says so and fails; it never looks in the current folder.
TEST(Build, WindowModeWithoutTheModuleFailsWithAClearMessage) {
  kavrel::test::TempDir home;
  kavrel::test::TempDir folder;
  const fs::path copy = folder / "kavrel";
  fs::copy_file(KAVREL_BINARY, copy);
  const Outcome r = run("cd " + quote(fs::path(KAVREL_BINARY).parent_path().string()) + " && " +
                        "env -i HOME=" + quote(home.str()) + " PATH=/usr/bin:/bin " + quote(copy));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output,
            "kavrel: the window application could not be started: libkavrel_window.so was not "
            "found in " +
                folder.str() +
                "\n"
                "Run 'kavrel --help' for the command-line tool.\n");
}

}  // namespace
