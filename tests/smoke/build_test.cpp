#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kavrel/version.h"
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

fs::path program_folder() { return fs::path(KAVREL_BINARY).parent_path(); }
fs::path core_library() { return program_folder() / "libkavrel_core.so"; }
fs::path window_module() { return program_folder() / "libkavrel_window.so"; }

// The modules opened on demand, each with its one entry.
struct ModuleFile {
  const char* file;
  const char* entry;
};
constexpr ModuleFile kModules[] = {
    {"libkavrel_window.so", "kavrel_window_main"},
    {"libkavrel_net_curl.so", "kavrel_net_make_transport"},
    {"libkavrel_keychain_secret.so", "kavrel_keychain_secret_service"},
    {"libkavrel_crypto_openssl.so", "kavrel_crypto_functions"}};

// The libraries a start of the program loads (the loader's own list, dependencies of
// dependencies included).
std::vector<std::string> loaded_at_start(const std::string& program) {
  const Outcome r = run("ldd " + quote(program));
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> libs;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    if (fields >> name) libs.push_back(name);
  }
  return libs;
}

const char* const kHeavyLibraries[] = {
    "gtk",    "gdk",    "webkit", "javascriptcore", "soup",  "appindicator", "notify", "curl",
    "secret", "nghttp", "ssh",    "libcrypto",      "libssl"};

// A throw-away home whose settings leave client access control off, so list-scans runs.
void prepare_home(const fs::path& home) {
  const fs::path data = home / "Library" / "Application Support" / "com.kavrel.app";
  fs::create_directories(data);
  std::ofstream(data / "settings.json") << "{\"cliAuthEnabled\": false}\n";
}

// The built program answers its help in command-line mode (no window, no network).
TEST(Build, ExecutableAnswersHelp) {
  std::string cmd = std::string(KAVREL_BINARY) + " --help >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Command-line runs must not pay for loading the desktop libraries, nor the network and
// keychain libraries that only some commands open when they need them: neither the program
// nor the core names them, not even through their own dependencies.
TEST(Build, ProgramStartsWithoutDesktopNetworkOrKeychainLibraries) {
  const auto needs = needed_libraries(KAVREL_BINARY);
  EXPECT_NE(std::find(needs.begin(), needs.end(), "libkavrel_core.so"), needs.end());
  const auto libs = loaded_at_start(KAVREL_BINARY);
  ASSERT_FALSE(libs.empty());
  EXPECT_NE(std::find(libs.begin(), libs.end(), "libkavrel_core.so"), libs.end());
  for (const std::string& lib : libs) {
    for (const char* heavy : kHeavyLibraries) {
      EXPECT_EQ(lib.find(heavy), std::string::npos) << lib;
    }
    EXPECT_TRUE(lib.find("kavrel") == std::string::npos || lib == "libkavrel_core.so") << lib;
  }
}

// What a real command-line run loads, as the loader reports it: list-scans opens the
// database and prints the history, and loads none of the modules nor their libraries.
TEST(Build, ListScansLoadsNoModule) {
  kavrel::test::TempDir home;
  prepare_home(home.path());
  std::string env = "env -i HOME=" + quote(home.str()) + " PATH=/usr/bin:/bin NO_COLOR=1 " +
                    "KAVREL_LOG=off LD_DEBUG=files";
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env += std::string(" ") + name + "=" + quote(v);
  }
  const Outcome r = run(env + " " + quote(KAVREL_BINARY) + " list-scans");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_NE(r.output.find("file=libkavrel_core.so"), std::string::npos) << r.output;
  for (const ModuleFile& module : kModules) {
    EXPECT_EQ(r.output.find(module.file), std::string::npos) << module.file;
  }
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("file=") == std::string::npos) continue;
    for (const char* heavy : kHeavyLibraries) {
      EXPECT_EQ(line.find(heavy), std::string::npos) << line;
    }
  }
}

// Names a file leaves for other libraries to define.
std::set<std::string> undefined_names(const std::string& file) {
  const Outcome r = run("nm -D --undefined-only " + quote(file));
  EXPECT_EQ(r.status, 0) << r.output;
  std::set<std::string> names;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string type, name;
    if (fields >> type >> name) names.insert(name);
  }
  return names;
}

// Each module that uses the core needs it and takes logging, settings, the database and the
// rest from it: no definition may exist in both, or the process would hold two of each. The
// program itself defines nothing of the core's either.
TEST(Build, ModulesAndProgramDefineNothingTheCoreDefines) {
  const auto core = strong_exports(core_library().string());
  ASSERT_FALSE(core.empty());
  const std::set<std::string> linker_marks = {
      "_edata", "_end", "__bss_start", "_init", "_fini", "_IO_stdin_used", "kavrel_module_info"};
  std::vector<fs::path> files = {KAVREL_BINARY};
  for (const ModuleFile& module : kModules) files.push_back(program_folder() / module.file);
  for (const fs::path& file : files) {
    ASSERT_TRUE(fs::exists(file)) << file;
    const auto own = strong_exports(file.string());
    for (const std::string& name : own) {
      if (linker_marks.contains(name)) continue;
      EXPECT_FALSE(core.contains(name)) << file.filename() << " and the core both define " << name;
    }
    if (file == fs::path(KAVREL_BINARY)) continue;
    const auto taken = undefined_names(file.string());
    const bool uses_core = std::any_of(
        taken.begin(), taken.end(), [&](const std::string& name) { return core.contains(name); });
    if (!uses_core) continue;  // the crypto module wraps OpenSSL and needs nothing of ours
    const auto needs = needed_libraries(file.string());
    EXPECT_NE(std::find(needs.begin(), needs.end(), "libkavrel_core.so"), needs.end()) << file;
  }
  for (const ModuleFile& module : kModules) {
    const auto own = strong_exports((program_folder() / module.file).string());
    EXPECT_TRUE(own.contains(module.entry)) << module.file;
    EXPECT_TRUE(own.contains("kavrel_module_info")) << module.file;
  }
}

// Only its module links each outside library: the core names none of them.
TEST(Build, OnlyTheirModulesNameTheHeavyLibraries) {
  for (const std::string& lib : needed_libraries(core_library().string())) {
    for (const char* heavy : kHeavyLibraries) {
      EXPECT_EQ(lib.find(heavy), std::string::npos) << lib;
    }
  }
  const auto names = [](const char* file) {
    std::string all;
    for (const std::string& lib : needed_libraries((program_folder() / file).string())) {
      all += lib + " ";
    }
    return all;
  };
  EXPECT_NE(names("libkavrel_net_curl.so").find("libcurl"), std::string::npos);
  EXPECT_NE(names("libkavrel_keychain_secret.so").find("libsecret"), std::string::npos);
  EXPECT_NE(names("libkavrel_crypto_openssl.so").find("libcrypto"), std::string::npos);
  EXPECT_NE(names("libkavrel_window.so").find("libwebkit2gtk"), std::string::npos);
}

// Nothing of the tests is in what ships: the test doubles are never linked into the program
// (scripts/check-shipped-symbols; a build without tests is checked for the test hooks too).
TEST(Build, ShippedFilesHoldNoTestDoubles) {
  const Outcome r = run(quote(std::string(KAVREL_SOURCE_DIR) + "/scripts/check-shipped-symbols") +
                        " " + quote(program_folder().string()));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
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

// A copy of the program and its core. The modules must be in the core's folder: a program
// without its window module says so and fails; it never looks in the current folder.
struct ProgramCopy {
  kavrel::test::TempDir folder;
  ProgramCopy() {
    fs::copy_file(KAVREL_BINARY, folder / "kavrel");
    fs::copy_file(core_library(), folder / "libkavrel_core.so");
  }
  Outcome run_window_mode_from(const fs::path& current_folder) const {
    kavrel::test::TempDir home;
    return run("cd " + quote(current_folder.string()) + " && env -i HOME=" + quote(home.str()) +
               " PATH=/usr/bin:/bin " + quote((folder / "kavrel").string()));
  }
};

TEST(Build, WindowModeWithoutTheModuleFailsWithAClearMessage) {
  ProgramCopy copy;
  const Outcome r = copy.run_window_mode_from(program_folder());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output,
            "kavrel: the window application could not be started: libkavrel_window.so was not "
            "found in " +
                copy.folder.str() +
                "\n"
                "Run 'kavrel --help' for the command-line tool.\n");
}

// A file in the module's place that isn't the module it should be is refused before anything
// of it is called: one without the window's entry, one built for another interface number.
TEST(Build, WindowModeRefusesAModuleThatDoesNotFit) {
  ProgramCopy copy;
  fs::copy_file(program_folder() / "libkavrel_net_curl.so", copy.folder / "libkavrel_window.so");
  const Outcome wrong = copy.run_window_mode_from(copy.folder.path());
  EXPECT_EQ(wrong.status, 1) << wrong.output;
  EXPECT_NE(wrong.output.find("the window application could not be started: "
                              "libkavrel_window.so has no kavrel_window_main\n"),
            std::string::npos)
      << wrong.output;

  fs::remove(copy.folder / "libkavrel_window.so");
  fs::copy_file(program_folder() / "tests" / "libkavrel_test_stale_module.so",
                copy.folder / "libkavrel_window.so");
  const Outcome stale = copy.run_window_mode_from(copy.folder.path());
  EXPECT_EQ(stale.status, 1) << stale.output;
  EXPECT_NE(stale.output.find("the window application could not be started: "
                              "libkavrel_window.so was built for another version of Kavrel "
                              "(0.0.1, module interface 0; this is " KAVREL_VERSION
                              ", module interface "),
            std::string::npos)
      << stale.output;
  EXPECT_EQ(stale.output.find("stale module ran"), std::string::npos) << stale.output;
}

}  // namespace
