/*
 * Starts child programs, keeps the end of what they write to standard error, and finds programs on
 * the search path. Spawning connects the child's standard error to a pipe that a background thread
 * drains into a bounded tail, so a talkative child does not stall on a full pipe. Waiting and
 * killing both reap the child under one mutex, then stop and join that thread. Until the child is
 * reaped its process id stays reserved, which is what makes signalling it by number sound.
 * Destroying a Process, or assigning over it, kills a child that is still running.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace kavrel::platform {

namespace {

std::string os_error_text(int err) { return std::system_category().message(err); }

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// An exit fills code and a fatal signal fills signal, so at most one of them is set.
ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (code) return "exit status " + std::to_string(*code);
  if (signal) return "signal " + std::to_string(*signal);
  return "unknown status";
}

// Lives on the heap so that its address survives moves of the owning Process; the drainer thread
// holds a plain pointer to it.
struct Process::State {
  pid_t pid = 0;
  bool own_group = true;

  std::mutex wait_mutex;  // serialises kill() and wait()
  // Once true, the kernel may give pid to another process, so it must not be signalled again.
  bool reaped = false;
  ExitStatus status;

  // Waits for the child to end and takes its status. Called with wait_mutex held, once.
  void reap() {
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    // Set even if waitpid fails, so it is not tried again; status then stays empty and is
    // described as "unknown status".
    reaped = true;
    if (r == pid) status = status_from_wait(raw);
  }

  int err_fd = -1;              // read end of the child's standard error
  int stop_pipe[2] = {-1, -1};  // a byte on it tells the drainer to finish
  std::thread drainer;

  // Separate from wait_mutex, so the tail can be read while wait() is blocked holding that one.
  mutable std::mutex tail_mutex;
  std::string tail;
  std::size_t keep = 0;

  void append(const char* data, std::size_t size) {
    std::lock_guard lock(tail_mutex);
    tail.append(data, size);
    // Drops the oldest bytes. With keep at 10, a tail of 8 and 5 new bytes make 13, so the first 3
    // go. The cut counts bytes and may split a multi-byte character.
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  }

  // Reads standard error until it ends, or until told to stop; then takes what is
  // still buffered without blocking and returns.
  void drain() {
    char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{err_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      // No timeout: only output, the end of the pipe or a byte on the stop pipe wakes the thread.
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the stop pipe, so output that is ready is read first. A hang-up also
      // leads to a read, which returns the remaining data and then 0.
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::read(err_fd, buffer, sizeof buffer);
        if (n > 0) {
          append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) return;
        continue;
      }
      // A grandchild may have inherited the write end and hold it open after the child is gone, so
      // end of file might not come. Hence the switch to non-blocking reads, which finish once the
      // buffer is empty.
      if (fds[1].revents) {
        ::fcntl(err_fd, F_SETFL, ::fcntl(err_fd, F_GETFL) | O_NONBLOCK);
        for (;;) {
          ssize_t n = ::read(err_fd, buffer, sizeof buffer);
          if (n > 0) {
            append(buffer, static_cast<std::size_t>(n));
          } else if (n < 0 && errno == EINTR) {
            continue;
          } else {
            return;
          }
        }
      }
    }
  }

  // The descriptors are closed only after the join, because the thread polls them until it
  // returns. A repeated call does nothing: the thread is no longer joinable and the descriptors
  // are -1.
  void stop_draining() {
    if (drainer.joinable()) {
      char byte = 0;
      [[maybe_unused]] ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
      drainer.join();
    }
    close_fd(err_fd);
    close_fd(stop_pipe[0]);
    close_fd(stop_pipe[1]);
  }

  // Must run before the members go, as destroying a joinable std::thread terminates the program.
  ~State() { stop_draining(); }
};

std::expected<Process, std::string> Process::spawn(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   const SpawnOptions& options) {
  auto state = std::make_unique<State>();
  state->own_group = options.own_process_group;
  state->keep = options.stderr_keep;

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  if (::pipe2(state->stop_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    return std::unexpected(os_error_text(err));
  }
  // From here the state owns the read end, and an early return closes it through the destructor.
  state->err_fd = err_pipe[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The duplicate does not inherit close-on-exec, so standard error stays open in the new program.
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // Nothing of ours (sockets, other children's pipes) leaks into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, which lets kill() reach its
    // descendants in that group through the negated pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  sigset_t empty;
  sigemptyset(&empty);
  // The signal mask is inherited, so signals blocked in the calling thread would otherwise stay
  // blocked in the child.
  posix_spawnattr_setsigmask(&attr, &empty);
  // Signals we ignore (SIGPIPE for our sockets) would stay ignored across exec.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<char*> argv;
  // Two extra slots: the program name in front and the closing null. The pointers borrow from
  // program and args, which outlive the call.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // A bare name is looked up on PATH; one with a slash is used as a path.
  int rc = program.find('/') == std::string::npos
               ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
               : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  // Our copy of the pipe's write end is closed as well; while it stayed open, the drainer would
  // never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(err_pipe[1]);
  // These calls return the error number instead of setting errno.
  if (rc != 0) return std::unexpected(os_error_text(rc));

  state->pid = pid;
  State* raw = state.get();
  state->drainer = std::thread([raw] { raw->drain(); });
  return Process(std::move(state));
}

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The old child is killed and reaped before its state is replaced.
    kill();
    state_ = std::move(other.state_);
  }
  return *this;
}

Process::~Process() { kill(); }

int Process::pid() const { return state_ ? state_->pid : 0; }

// Only peeks: the child stays unreaped, so a later wait() or kill() must still collect it.
std::optional<ExitStatus> Process::try_wait() const {
  if (!state_) return std::nullopt;
  {
    std::lock_guard lock(state_->wait_mutex);
    if (state_->reaped) return state_->status;
  }
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its id cannot be reused before we kill or
  // reap it ourselves.
  if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return std::nullopt;
  // With WNOHANG, a child still running also counts as success; the zeroed si_pid tells the two
  // apart.
  if (info.si_pid == 0) return std::nullopt;
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    // Since only ended children are asked for, what remains is death by signal, and si_status
    // holds its number.
    status.signal = info.si_status;
  }
  return status;
}

// Blocks until the child ends; later calls return the stored status. The drainer has finished by
// then, so stderr_tail() no longer changes.
ExitStatus Process::wait() {
  if (!state_) return {};
  std::lock_guard lock(state_->wait_mutex);
  if (!state_->reaped) state_->reap();
  state_->stop_draining();
  return state_->status;
}

void Process::kill() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->wait_mutex);
    if (!state_->reaped) {
      // The leader is not reaped yet, so its id (and the group id) is still ours.
      if (state_->own_group) ::kill(-state_->pid, SIGKILL);
      ::kill(state_->pid, SIGKILL);
      // Collects the killed child at once, so a later wait() returns this stored status without
      // blocking.
      state_->reap();
    }
  }
  state_->stop_draining();
}

std::string Process::stderr_tail() const {
  if (!state_) return {};
  std::lock_guard lock(state_->tail_mutex);
  return state_->tail;
}

std::optional<std::filesystem::path> which(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto usable = [](const std::filesystem::path& candidate) {
    struct stat st {};
    // Folders usually carry execute permission too, so the file type is checked as well.
    return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(candidate.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p(name);
    if (usable(p)) return p;
    return std::nullopt;
  }
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The bound is inclusive so that an empty last entry counts: "/bin:" has size 5, and the round
  // with start at 5 yields an empty entry, meaning the current folder. The next start, 6, ends the
  // loop.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view dir = path.substr(start, end - start);
    std::filesystem::path candidate =
        dir.empty() ? std::filesystem::path(name) : std::filesystem::path(dir) / name;
    // The "./" keeps a slash in the result, so spawn() runs this very file instead of searching
    // PATH again.
    if (usable(candidate)) return dir.empty() ? std::filesystem::path(".") / name : candidate;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kavrel::platform
