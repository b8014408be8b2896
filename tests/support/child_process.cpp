/*
 * Starts child processes, either a program by posix_spawn or a function in a forked copy, and
 * collects their output, errors and an optional report pipe as strings. Both ways of starting fill
 * the same descriptors. One pump step polls them, drains what is there and looks for the child's
 * end; the reading and waiting methods loop over it. Once status_ is set the child has been reaped
 * or was never started, and it is not waited for again. A failed start gives status 127 with the
 * cause in the error text.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace kavrel::test {

namespace {

// Setting the descriptor to -1 makes a second close do nothing, so cleanup paths may overlap
// without closing a number that has since been reused.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Everything the descriptor holds right now; closes it at its end.
void drain(int& fd, std::string& into) {
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only an empty pipe (EAGAIN) keeps the descriptor open for the next round. This relies on
    // non-blocking mode; otherwise the read would hang while the child is silent.
    if (n == 0 || errno != EAGAIN) close_fd(fd);
    return;
  }
}

// A pipe whose ends are closed in every child started later; the ends a child needs are
// put in place by dup2, which clears the flag on the copy.
bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn
// call returns. The null at the end is required for argument and environment lists.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// A value of -1 marks an end that was not opened or is closed already, so closing works after a
// partly failed open too.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};

  bool open(const ProcessOptions& options) {
    if (!make_pipe(out) || !make_pipe(err)) return false;
    if (options.input_pipe && !make_pipe(in)) return false;
    if (options.report_fd >= 0 && !make_pipe(report)) return false;
    return true;
  }
  void close_all() {
    for (int* p : {in, out, err, report}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  }
  // The parent keeps the reading ends of the output pipes and the writing end of the input.
  void close_child_ends() {
    // If the parent kept a writing end of an output pipe, it would not see the end of that pipe
    // after the child is gone.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    close_fd(report[1]);
  }
};

}  // namespace

// Starts from this process's environment; a change with a value sets the variable and one without
// a value removes it.
std::map<std::string, std::string> environment_with(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    // The split is at the first equals sign, so "A=b=c" gives the name A and the value "b=c". An
    // entry without one is left out.
    if (eq != std::string_view::npos) env[std::string(text.substr(0, eq))] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  return env;
}

Subprocess::Subprocess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProcessOptions& options)
    : own_group_(options.own_group) {
  Pipes pipes;
  if (!pipes.open(options)) {
    pipes.close_all();
    status_ = 127;
    err_ = std::string("pipe failed: ") + std::strerror(errno);
    return;
  }
  // With no reader left, a child that writes to its standard output gets SIGPIPE or EPIPE.
  if (options.closed_stdout) close_fd(pipes.out[0]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input_pipe) {
    posix_spawn_file_actions_adddup2(&actions, pipes.in[0], STDIN_FILENO);
  } else {
    // A child without an input pipe reads end of file at once instead of sharing this process's
    // input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);
  if (options.report_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, pipes.report[1], options.report_fd);

  // The child starts with no blocked signals and the default action for SIGPIPE, whatever
  // this process (a network test ignores SIGPIPE) has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child the leader of a group numbered like its own pid, which is why the
    // group can later be signalled as -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  // The child gets exactly these variables and inherits none; environment_with builds a full set
  // from the current ones.
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  auto argv = pointers(argv_text);
  auto envp = pointers(env_text);

  // posix_spawn returns the error number itself instead of setting errno, and it takes the program
  // as a path without searching PATH.
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  pipes.close_child_ends();
  if (rc != 0) {
    pipes.close_all();
    pid_ = -1;
    status_ = 127;
    err_ = "spawn failed: " + std::to_string(rc) + " (" + std::strerror(rc) + ")";
    return;
  }
  out_fd_ = pipes.out[0];
  err_fd_ = pipes.err[0];
  report_fd_ = pipes.report[0];
  input_fd_ = pipes.in[1];
  open_pidfd();
}

Subprocess Subprocess::fork(const std::function<int()>& body, const EnvChanges& changes,
                            const ProcessOptions& options) {
  Subprocess child;
  child.own_group_ = options.own_group;
  Pipes pipes;
  if (!pipes.open(options)) {
    pipes.close_all();
    child.status_ = 127;
    child.err_ = std::string("pipe failed: ") + std::strerror(errno);
    return child;
  }
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (options.own_group) ::setpgid(0, 0);
    if (options.input_pipe) {
      ::dup2(pipes.in[0], STDIN_FILENO);
    } else if (const int null = ::open("/dev/null", O_RDONLY); null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::close(null);
    }
    ::dup2(pipes.out[1], STDOUT_FILENO);
    ::dup2(pipes.err[1], STDERR_FILENO);
    if (options.report_fd >= 0) ::dup2(pipes.report[1], options.report_fd);
    for (const auto& [name, value] : changes) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    const int code = body();
    // _exit skips the usual flushing and exit handlers, so buffered output has to be written out
    // first.
    std::fflush(nullptr);
    ::_exit(code);
  }
  pipes.close_child_ends();
  if (pid < 0) {
    pipes.close_all();
    child.status_ = 127;
    child.err_ = std::string("fork failed: ") + std::strerror(errno);
    return child;
  }
  child.pid_ = pid;
  child.out_fd_ = pipes.out[0];
  child.err_fd_ = pipes.err[0];
  child.report_fd_ = pipes.report[0];
  child.input_fd_ = pipes.in[1];
  child.open_pidfd();
  return child;
}

void Subprocess::open_pidfd() {
  for (int fd : {out_fd_, err_fd_, report_fd_})
    if (fd >= 0) set_nonblocking(fd);
  // On a kernel without this call the result is -1, and pump then polls in short steps of at most
  // 50 ms.
  pid_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

// The source is left with pid and descriptors at -1, so its destructor neither kills the child nor
// closes what has moved.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      report_fd_(std::exchange(other.report_fd_, -1)),
      input_fd_(std::exchange(other.input_fd_, -1)),
      pid_fd_(std::exchange(other.pid_fd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      term_signal_(other.term_signal_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      report_(std::move(other.report_)) {}

Subprocess::~Subprocess() {
  if (pid_ > 0) {
    // A group's helpers may outlive its leader: the group goes in any case.
    if (own_group_) ::kill(-pid_, SIGKILL);
    // A child that was already reaped must not be waited for a second time.
    if (!status_) kill_now();
  }
  for (int* fd : {&out_fd_, &err_fd_, &report_fd_, &input_fd_, &pid_fd_}) close_fd(*fd);
}

void Subprocess::reap(int wait_status) {
  if (WIFEXITED(wait_status)) {
    status_ = WEXITSTATUS(wait_status);
  } else {
    term_signal_ = WTERMSIG(wait_status);
    // A signal is reported as shells do: SIGKILL, number 9, gives 137.
    status_ = 128 + term_signal_;
  }
  // Output written just before the end is still in the pipes and is collected here.
  drain(out_fd_, out_);
  drain(err_fd_, err_);
  drain(report_fd_, report_);
}

void Subprocess::kill_now() {
  // The child is signalled by its own pid as well, as a forked one may not have entered its group
  // yet.
  if (own_group_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
  }
  reap(wait_status);
}

// Returns true while the child may still be running and false once it is reaped. A negative
// timeout means no limit.
bool Subprocess::pump(int timeout_ms) {
  if (status_) {
    drain(out_fd_, out_);
    drain(err_fd_, err_);
    drain(report_fd_, report_);
    return false;
  }
  std::vector<pollfd> fds;
  for (int fd : {out_fd_, err_fd_, report_fd_, pid_fd_})
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  // Without a process descriptor the end of the child is noticed on the next round.
  const int wait_ms = pid_fd_ >= 0 ? timeout_ms : timeout_ms < 0 ? 50 : std::min(timeout_ms, 50);
  if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) return true;
  // Draining in each round keeps a child with much output from blocking on a full pipe and so
  // never ending.
  drain(out_fd_, out_);
  drain(err_fd_, err_);
  drain(report_fd_, report_);
  int wait_status = 0;
  if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) {
    reap(wait_status);
    return false;
  }
  return true;
}

bool Subprocess::read_until(const std::function<bool(const std::string&, const std::string&)>& done,
                            std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tested before the time, so output that is already there counts even with a
    // limit of zero.
    if (done(out_, err_)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // When the child has ended, its last output is tested once more.
    if (!pump(static_cast<int>(std::min<long long>(left.count(), 1000)))) return done(out_, err_);
  }
}

std::string Subprocess::read_report_line() {
  for (;;) {
    if (const auto end = report_.find('\n'); end != std::string::npos) {
      std::string line = report_.substr(0, end);
      report_.erase(0, end + 1);
      return line;
    }
    // After the pipe's end, a last line without a newline is returned once; later calls give an
    // empty string.
    if (report_fd_ < 0) return std::exchange(report_, std::string());
    if (!pump(-1) && report_fd_ >= 0) {
      // The child has ended; what it wrote is all there.
      drain(report_fd_, report_);
      close_fd(report_fd_);
    }
  }
}

void Subprocess::close_input() { close_fd(input_fd_); }

void Subprocess::signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

int Subprocess::wait(std::optional<std::chrono::seconds> limit) {
  // A child that reads its input to the end would otherwise not finish.
  close_input();
  if (pid_ <= 0 || status_) return status_.value_or(127);
  const auto until = std::chrono::steady_clock::now() + limit.value_or(std::chrono::seconds(0));
  while (!status_) {
    if (!limit) {
      pump(-1);
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Running out of time kills the child, and the status becomes 137 unless it ended by itself
      // just before.
      kill_now();
      break;
    }
    pump(static_cast<int>(std::min<long long>(left.count(), 1000)));
  }
  return *status_;
}

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options) {
  Subprocess child(program, args, options);
  return finish_process(child);
}

ProcessResult finish_process(Subprocess& child) {
  ProcessResult result;
  const int status = child.wait();
  // Either the signal or the status is filled in, so 128 plus a signal does not pass for an exit
  // code.
  if (child.term_signal() != 0) {
    result.signal = child.term_signal();
  } else {
    result.status = status;
  }
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace kavrel::test
