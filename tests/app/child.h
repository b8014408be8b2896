// The built kavrel binary as a child process in a process group of its own (the web view's
// helper processes join it), with its output read as it comes.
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

class Child {
 public:
  // Starts `program` with `args` (argv[0] is the program) and exactly `env`.
  Child(const std::filesystem::path& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env);
  // Kills what is left of the group.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until `done(out, err)` holds (true), the child ends, or `limit` passes (a
  // guard against a hang, not a measure). Returns whether `done` held.
  bool read_until(const std::function<bool(const std::string&, const std::string&)>& done,
                  std::chrono::seconds limit);

  void signal(int sig);

  // Waits for the child to end, reading its output meanwhile; past `limit` it is killed.
  // The exit status, or 128 + the signal that ended it.
  int wait(std::chrono::seconds limit);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  // One round of waiting for output or the child's end; false once nothing more can come.
  bool pump(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int pid_fd_ = -1;
  std::optional<int> status_;
  std::string out_;
  std::string err_;
};

}  // namespace kavrel::test
