// Child processes whose standard input and output go to the null device and whose
// standard error is always drained, so a chatty child (a browser) can never block on a
// full pipe. The handle owns the process: dropping it kills the child (and every helper
// process it started in its process group) with SIGKILL and reaps it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::platform {

struct SpawnOptions {
  // A process group of its own, so that a kill also reaches every process the child
  // started (a browser's renderers, zygotes and helpers).
  bool own_process_group = true;
  // How many of the most recent bytes of standard error are kept for diagnostics.
  std::size_t stderr_keep = 64 * 1024;
};

// How a process ended.
struct ExitStatus {
  std::optional<int> code;    // set when it exited normally
  std::optional<int> signal;  // set when a signal ended it

  // "exit status 3" or "signal 9".
  std::string describe() const;
};

class Process {
 public:
  // Starts `program` (a path, or a bare name looked up on PATH) with `args` (not including
  // the program name itself). On failure, the operating system's error text, e.g.
  // "No such file or directory".
  static std::expected<Process, std::string> spawn(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   const SpawnOptions& options = {});

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills and reaps (see kill()).
  ~Process();

  // The process id (0 for a moved-from handle).
  int pid() const;

  // The exit status once the process has ended, without reaping it (so its id stays
  // reserved until kill() or wait()); nullopt while it runs.
  std::optional<ExitStatus> try_wait() const;

  // Blocks until the process ends and reaps it.
  ExitStatus wait();

  // SIGKILL to the process (and its group), then reaps it and stops draining standard
  // error. Idempotent; every failure is ignored.
  void kill();

  // The most recent bytes the process wrote to standard error.
  std::string stderr_tail() const;

 private:
  struct State;
  explicit Process(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The first executable regular file called `name` in the folders of PATH (an empty entry
// meaning the current folder); a name with a slash is checked as it is.
std::optional<std::filesystem::path> which(std::string_view name);

}  // namespace kavrel::platform
