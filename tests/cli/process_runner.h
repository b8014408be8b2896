// Runs the built kavrel executable as a child process with a chosen environment and
// collects what it writes.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when a signal ended the process
  int signal = 0;   // the signal that ended it, 0 otherwise
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // The child's whole environment (nothing else is inherited).
  std::map<std::string, std::string> env;
  // Standard output is a pipe whose reading end is already closed.
  bool closed_stdout = false;
  // Called on the caller's thread each time standard error grows, with the child's process
  // id and all it wrote there so far: lets a test act (send a signal) at a given moment.
  std::function<void(int pid, const std::string& err)> on_stderr;
};

// Runs `program` with `args` (argv[0] is `program` itself) and waits for it to end.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options);

}  // namespace kavrel::test
