// What a short command costs the process beyond its own work: `help` and `list-scans` start no
// thread and open no log file when nothing is logged. Each run is caught while it writes its
// output into a pipe that is already full, so its threads and open files can be looked at
// before it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli_env.h"

extern char** environ;

namespace kavrel::test {
namespace {

namespace fs = std::filesystem;

struct Caught {
  long threads = 0;
  std::vector<std::string> open_files;  // what the descriptors point at
  int status = -1;                      // the wait status once it ended
  std::string error;                    // why the run could not be caught
};

// Fills the pipe to its capacity, so that the next write to it waits for a reader.
void fill(int write_end) {
  const int flags = ::fcntl(write_end, F_GETFL);
  ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(write_end, block.data(), block.size()) > 0) {
  }
  while (::write(write_end, "x", 1) > 0) {
  }
  ::fcntl(write_end, F_SETFL, flags);
}

// Whether the process waits in a write to its standard output.
bool writing_output(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return number == SYS_write && fd == "0x1";
}

Caught run_caught(const CliEnv& env, const std::vector<std::string>& args) {
  Caught caught;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    caught.error = "no pipe";
    return caught;
  }
  fill(out[1]);

  std::vector<std::string> env_text = {"HOME=" + env.home().string(), "PATH=/usr/bin:/bin",
                                       "NO_COLOR=1", "KAVREL_LOG=off"};
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* v = std::getenv(name)) env_text.push_back(std::string(name) + "=" + v);
  }
  std::vector<std::string> argv_text = {KAVREL_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, KAVREL_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    caught.error = "cannot start kavrel";
    return caught;
  }

  // A limit against a hang only.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  bool ended = false;
  while (!writing_output(pid)) {
    if (::waitpid(pid, &caught.status, WNOHANG) == pid) {
      ended = true;
      caught.error = "ended before it wrote its output";
      break;
    }
    if (std::chrono::steady_clock::now() > limit) {
      caught.error = "never wrote its output";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (caught.error.empty()) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    caught.threads = std::distance(fs::directory_iterator(proc / "task"), fs::directory_iterator());
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc / "fd", ec)) {
      caught.open_files.push_back(fs::read_symlink(fd.path(), ec).string());
    }
  }
  // Let it finish: drain the pipe until it ends.
  char buffer[65536];
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  if (!ended) ::waitpid(pid, &caught.status, 0);
  return caught;
}

TEST(Footprint, ShortCommandsStartNoThreadAndOpenNoLogFile) {
  CliEnv env;
  env.disable_auth();
  // The first run makes the database; the later ones are the common case.
  ASSERT_EQ(env.run({"list-scans"}).status, 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"help"},
                                               {"--help"},
                                               {"list-scans"},
                                               {"list-scans", "--limit", "3"}}) {
    const std::string label = args[0] + (args.size() > 1 ? " " + args[1] : "");
    const Caught caught = run_caught(env, args);
    ASSERT_EQ(caught.error, "") << label;
    EXPECT_EQ(caught.threads, 1) << label;
    for (const auto& file : caught.open_files) {
      EXPECT_EQ(file.find("kavrel.log"), std::string::npos) << label << ": " << file;
    }
    EXPECT_TRUE(WIFEXITED(caught.status) && WEXITSTATUS(caught.status) == 0) << label;
    EXPECT_FALSE(fs::exists(env.data_dir() / "logs")) << label;
  }
}

}  // namespace
}  // namespace kavrel::test
