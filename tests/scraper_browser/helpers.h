// Shared helpers of the browser tests: the real browser's path, a sleeper that lets a real
// browser start, fake browser scripts, and a look for browser processes left behind.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fakes.h"
#include "support/support.h"
#include "support/time_limits.h"

namespace kavrel::scraper::testing {

inline constexpr const char* kChromium = "/usr/bin/chromium";

// Records every wait. The endpoint poll (a real browser starting up) is the one wait that
// really passes; the fixed render and consent waits are skipped, since loopback pages are
// loaded when the client hands them over.
class StartupSleeper final : public runtime::Sleeper {
 public:
  void sleep_for(runtime::Duration duration) override {
    recorder_.sleep_for(duration);
    if (duration <= std::chrono::milliseconds(250)) std::this_thread::sleep_for(duration);
  }
  bool sleep_for(runtime::Duration duration, const runtime::CancelToken& cancel) override {
    sleep_for(duration);
    return !cancel.is_cancelled();
  }
  std::vector<runtime::Duration> sleeps() const { return recorder_.sleeps(); }
  // The waits longer than the endpoint poll, in order.
  std::vector<runtime::Duration> fixed_waits() const {
    std::vector<runtime::Duration> out;
    for (auto d : recorder_.sleeps())
      if (d > std::chrono::milliseconds(250)) out.push_back(d);
    return out;
  }
  void clear() { recorder_.clear(); }

 private:
  runtime::RecordingSleeper recorder_;
};

// A loopback port that refuses connections for as long as this lives: bound, never
// listening, so no other test's server can take it meanwhile.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }
  std::string str() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Writes an executable shell script.
inline std::filesystem::path write_script(const std::filesystem::path& path,
                                          const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body;
  }
  ::chmod(path.c_str(), 0755);
  return path;
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Live (not zombie) processes whose command line mentions `needle` (a test's own profile
// folder) or that belong to process group `group` (a browser's helpers).
inline std::vector<int> leftover_processes(const std::string& needle, int group = -1) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    // After ") ": state, ppid, pgrp.
    char state = line[close + 2];
    int ppid = 0, pgrp = 0;
    std::sscanf(line.c_str() + close + 3, "%d %d", &ppid, &pgrp);
    if (state == 'Z' || state == 'X') continue;
    std::string cmdline;
    try {
      std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(cmd), {});
    } catch (const std::ios_base::failure&) {
      continue;  // the process ended while we read it (ESRCH): not left over
    }
    if ((!needle.empty() && cmdline.find(needle) != std::string::npos) ||
        (group > 0 && pgrp == group))
      found.push_back(std::stoi(name));
  }
  return found;
}

// For facts the browser makes true on its own schedule: a synchronisation aid, not a
// timing assertion.
template <class Pred>
bool eventually(Pred pred) {
  auto until = std::chrono::steady_clock::now() + test::kHangLimit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// Killed processes take a moment to vanish from /proc: a synchronisation aid, not a
// timing assertion.
inline bool nothing_left(const std::string& needle, int group = -1) {
  auto until = std::chrono::steady_clock::now() + test::kHangLimit;
  while (std::chrono::steady_clock::now() < until) {
    if (leftover_processes(needle, group).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return leftover_processes(needle, group).empty();
}

}  // namespace kavrel::scraper::testing
