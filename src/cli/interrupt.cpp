#include "cli/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "cli/runner_support.h"
#include "logging/log.h"

namespace kavrel::cli {

namespace {

constexpr std::string_view kLogTarget = "kavrel::cli";

int g_pipe[2] = {-1, -1};
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_scan_running{false};

[[noreturn]] void end_by(int signal);

extern "C" void on_signal(int signal) {
  // Outside a scan the signal ends the process at once, so a run that never scans needs no
  // watcher thread.
  if (!g_scan_running.load()) end_by(signal);
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // The write end never blocks; a full pipe already holds a signal for the watcher.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

// Ends the process the way the signal would have without our handler.
[[noreturn]] void end_by(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  // Called from the handler too, where the signal is blocked until it returns.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);  // only if the default action did not end the process
}

void watch() {
  while (true) {
    unsigned char byte = 0;
    const ssize_t n = ::read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const int signal = byte;
    int none = 0;
    if (g_scan_running.load() && g_stop_signal.compare_exchange_strong(none, signal)) {
      const std::string name = signal_name(signal);
      LOG_WARN(kLogTarget, "Stopping the scan on a signal", logging::field("signal", name));
      write_to_stderr("Stopping the scan (" + name + "); " + "send it again to quit at once.\n");
      continue;
    }
    end_by(signal);
  }
}

}  // namespace

void install_interrupt_handling() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without the pipe the signals keep their default action.
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    for (const int signal : {SIGINT, SIGTERM}) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = on_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

int interrupt_signal() { return g_stop_signal.load(); }

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

ScanInterruptScope::ScanInterruptScope() {
  // The watcher starts with the first scan (before it, a signal ends the process in the
  // handler).
  static std::once_flag once;
  std::call_once(once, [] {
    if (g_pipe[0] >= 0) std::thread(watch).detach();
  });
  g_scan_running.store(true);
}

ScanInterruptScope::~ScanInterruptScope() { g_scan_running.store(false); }

}  // namespace kavrel::cli
