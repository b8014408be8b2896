/*
 * Runs a program in its own process group and collects its two output streams through pipes. The
 * constructor starts it; read_until and wait both loop over pump, which waits for output or the
 * end, appends what came and reaps the child. A descriptor of -1 is closed or was never opened.
 * The status stays empty until the child is reaped, and from then on no method waits for it or
 * signals it by its own id again.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kavrel::test {

namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads until the pipe is empty, which works only because the descriptor is nonblocking; otherwise
// the last read would hang. At end of file the caller's descriptor becomes -1, so pump stops
// polling a pipe that would report ready at once every time.
void drain(int& fd, std::string& into) {
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      ::close(fd);
      fd = -1;
    }
    return;  // EAGAIN or end
  }
}

}  // namespace

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the new program; the copies made onto 1 and
  // 2 don't carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a group named after the child's own pid, which is what lets a kill of the
  // negative pid reach its helpers.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the list of strings is complete, since growing it could move
  // them.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);
  // A constructor that throws gets no destructor call, so the read ends are closed by hand here.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("posix_spawn failed");
  }
  out_fd_ = out[0];
  err_fd_ = err[0];
  set_nonblocking(out_fd_);
  set_nonblocking(err_fd_);
  // Becomes readable when the child ends. It is -1 where the kernel lacks the call, and pump then
  // polls in shorter steps.
  pid_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    // A child that was already reaped must not be waited for again.
    if (!status_) ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_fd_, err_fd_, pid_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Child::pump(int timeout_ms) {
  if (status_) {
    drain(out_fd_, out_);
    drain(err_fd_, err_);
    return false;
  }
  std::vector<pollfd> fds;
  if (out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
  if (err_fd_ >= 0) fds.push_back({err_fd_, POLLIN, 0});
  // Without a process descriptor the end of the child is noticed on the next round.
  if (pid_fd_ >= 0) fds.push_back({pid_fd_, POLLIN, 0});
  // With no descriptor to wake the poll, the wait is capped at 50 ms so the child's end is seen
  // soon.
  const int wait_ms = pid_fd_ >= 0 ? timeout_ms : std::min(timeout_ms, 50);
  ::poll(fds.data(), fds.size(), wait_ms);
  drain(out_fd_, out_);
  drain(err_fd_, err_);
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // For example, exit code 3 gives 3, and SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Picks up what the child wrote between the drain above and its end.
    drain(out_fd_, out_);
    drain(err_fd_, err_);
    return false;
  }
  return true;
}

bool Child::read_until(const std::function<bool(const std::string&, const std::string&)>& done,
                       std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Checked before waiting, so output read by an earlier call counts as well.
    if (done(out_, err_)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waits at most a second per round. Once the child has ended, the condition gets a last look
    // at the final output.
    if (!pump(static_cast<int>(std::min<long long>(left.count(), 1000)))) return done(out_, err_);
  }
}

void Child::signal(int sig) {
  // Goes to the child alone, not its group, and not after reaping, when the pid may belong to
  // another process.
  if (!status_) ::kill(pid_, sig);
}

int Child::wait(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // Usually 137 after the kill, but the child's own status if it ended just before.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    pump(static_cast<int>(std::min<long long>(left.count(), 1000)));
  }
  return *status_;
}

}  // namespace kavrel::test
