// Child processes for tests: a program (the built kavrel executable, this test binary
// again) started with a chosen environment, or a function of the test run in a forked copy
// of this process; its standard output and standard error read as they come.
//
//   ProcessResult r = run_process(KAVREL_BINARY, {"list-scans"}, {.env = env});
//
//   Subprocess app(KAVREL_BINARY, {}, {.env = env, .own_group = true});
//   app.read_until([](const std::string& out, const std::string&) { return
//   out.ends_with("ready\n"); },
//                  std::chrono::seconds(120));
//   app.signal(SIGTERM);
//   int status = app.wait();
//
// Time limits here only guard against a hang; no test measures anything with them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

using EnvChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` applied (an empty value removes the name).
std::map<std::string, std::string> environment_with(const EnvChanges& changes);

struct ProcessOptions {
  // The child's whole environment (nothing else is inherited). Not used by
  // Subprocess::fork, whose copy keeps this process's environment plus its changes.
  std::map<std::string, std::string> env;
  // Standard input: the null device, or a pipe that the test closes with close_input.
  bool input_pipe = false;
  // Standard output is a pipe whose reading end is already closed.
  bool closed_stdout = false;
  // The child leads a process group of its own; what is left of the group is killed when
  // the Subprocess is dropped (helper processes of the child go with it).
  bool own_group = false;
  // A further pipe the child writes on this descriptor (3 or more), read line by line with
  // read_report_line. -1: none.
  int report_fd = -1;
};

class Subprocess {
 public:
  // Starts `program` with `args` (argv[0] is the program itself). A child that could not be
  // started counts as ended with status 127, with the reason in err().
  Subprocess(const std::filesystem::path& program, const std::vector<std::string>& args,
             const ProcessOptions& options);
  // Runs `body` in a forked copy of this process, with `changes` applied to its environment;
  // what `body` returns is the child's exit status. Only `input_pipe`, `own_group` and
  // `report_fd` of `options` apply.
  static Subprocess fork(const std::function<int()>& body, const EnvChanges& changes = {},
                         const ProcessOptions& options = {});

  // Kills the child (its group with own_group) when it still runs, and reaps it.
  ~Subprocess();
  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&&) = delete;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads output until `done(out, err)` holds, the child ends, or `limit` passes. Returns
  // whether `done` held.
  bool read_until(const std::function<bool(const std::string&, const std::string&)>& done,
                  std::chrono::seconds limit);
  // One line the child wrote on its report descriptor, without the line break; "" once the
  // child closed it.
  std::string read_report_line();
  // Closes the child's standard input (with input_pipe).
  void close_input();
  void signal(int sig);

  // Closes the child's standard input, then waits for it to end, reading its output
  // meanwhile; past `limit` its group (or itself) is killed. The exit status, or 128 + the
  // signal that ended it.
  int wait(std::optional<std::chrono::seconds> limit = std::nullopt);
  // After wait: the signal that ended the child, 0 when it exited.
  int term_signal() const { return term_signal_; }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  Subprocess() = default;
  void open_pidfd();
  // One round of waiting for output or the child's end, at most `timeout_ms` (-1: no limit).
  // False once the child has ended.
  bool pump(int timeout_ms);
  void reap(int wait_status);
  void kill_now();

  pid_t pid_ = -1;
  bool own_group_ = false;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int report_fd_ = -1;
  int input_fd_ = -1;
  int pid_fd_ = -1;
  std::optional<int> status_;
  int term_signal_ = 0;
  std::string out_;
  std::string err_;
  std::string report_;
};

struct ProcessResult {
  int status = -1;  // exit status, or -1 when a signal ended the process
  int signal = 0;   // the signal that ended it, 0 otherwise
  std::string out;
  std::string err;
};

// Waits for `child` to end (as Subprocess::wait) and collects what it wrote.
ProcessResult finish_process(Subprocess& child);

// Runs `program` with `args` to its end and collects what it wrote.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options);

}  // namespace kavrel::test
