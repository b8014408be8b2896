/*
 * Runs real /bin/sh and /bin/sleep children and checks the Process handle from outside, through
 * signal 0, /proc and files the scripts write. The script's own actions run on their own schedule,
 * so such facts are polled with eventually, while what the handle promises on return is checked at
 * once. Start failures and the which lookup are checked against files made in temporary folders.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/system.h"
#include "support/support.h"
#include "support/time_limits.h"

namespace kavrel::platform {
namespace {

namespace fs = std::filesystem;

// A synchronisation aid for facts a child process makes true on its own schedule.
template <class Pred>
bool eventually(Pred pred) {
  auto until = std::chrono::steady_clock::now() + test::kHangLimit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return pred();
}

// Signal 0 delivers nothing and only tests whether the pid exists; a zombie still passes that
// test, hence the look at /proc.
bool alive(int pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie waiting for its new parent to reap it is gone for our purposes.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name may itself contain spaces or brackets, so the last bracket is the anchor. In
  // "123 (sleep) Z 1" it sits at index 10 and the state letter at 12. An unreadable file counts as
  // alive, and a polling caller simply asks again.
  auto close = line.rfind(')');
  return close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'Z';
}

// A file that does not exist yet reads as an empty string, which lets callers poll for it.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Process, StandardStreamsAndAFloodOfStandardErrorNeverBlockTheChild) {
  test::TempDir dir;
  auto marker = dir / "streams";
  // 2 MB to standard error is far more than a pipe holds: the child only gets to the end
  // because the handle drains it.
  auto child =
      Process::spawn("/bin/sh", {"-c",
                                 "head -c 2000000 /dev/zero | tr '\\0' x >&2; "
                                 "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
                                 "printf '%s\\n%s\\n' \"$in\" \"$out\" > \"$1\"; "
                                 "cat; echo tail-marker >&2",
                                 "sh", marker.string()});
  ASSERT_TRUE(child.has_value()) << child.error();
  auto status = child->wait();
  EXPECT_EQ(status.code, 0);
  // Reading /dev/null ends at once, which is why the script's cat finishes.
  EXPECT_EQ(slurp(marker), "/dev/null\n/dev/null\n");
  auto tail = child->stderr_tail();
  EXPECT_EQ(tail.size(), SpawnOptions{}.stderr_keep);
  // The x's before the marker show that the newest bytes are the ones kept.
  EXPECT_TRUE(tail.ends_with("xxtail-marker\n"));
}

TEST(Process, DroppingTheHandleKillsTheWholeGroupAndReapsIt) {
  test::TempDir dir;
  auto pidfile = dir / "helper.pid";
  int leader = 0;
  {
    // The exec turns the shell into a sleep with the same pid, leaving two processes: leader and
    // background helper.
    auto child = Process::spawn("/bin/sh", {"-c", "sleep 1000 & echo $! > \"$1\"; exec sleep 1000",
                                            "sh", pidfile.string()});
    ASSERT_TRUE(child.has_value()) << child.error();
    leader = child->pid();
    // The redirection creates the file empty, so the newline is what proves the whole number is
    // there for stoi.
    ASSERT_TRUE(eventually([&] { return slurp(pidfile).ends_with("\n"); }));
    EXPECT_FALSE(child->try_wait().has_value());
  }
  int helper = std::stoi(slurp(pidfile));
  // The leader was reaped by the handle: not even a zombie is left.
  EXPECT_NE(::kill(leader, 0), 0);
  EXPECT_TRUE(eventually([&] { return !alive(helper); }));
}

TEST(Process, ExitStatusIsSeenWithoutReapingAndKillAfterExitIsHarmless) {
  auto child = Process::spawn("/bin/sh", {"-c", "exit 7"});
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(eventually([&] { return child->try_wait().has_value(); }));
  EXPECT_EQ(child->try_wait()->code, 7);
  EXPECT_EQ(child->try_wait()->describe(), "exit status 7");
  // The recorded status must survive a late kill, so wait still gives 7.
  child->kill();
  child->kill();
  EXPECT_EQ(child->wait().code, 7);

  auto killed = Process::spawn("/bin/sleep", {"1000"});
  ASSERT_TRUE(killed.has_value());
  killed->kill();
  EXPECT_EQ(killed->wait().signal, SIGKILL);
  EXPECT_EQ(killed->wait().describe(), "signal 9");
}

TEST(Process, StartFailuresCarryTheSystemErrorText) {
  test::TempDir dir;
  auto not_executable = dir.write_file("browser", "#!/bin/sh\nexit 0\n");
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {(dir / "missing").string(), "No such file or directory"},
      {not_executable.string(), "Permission denied"},
      {"kavrel-no-such-program-anywhere", "No such file or directory"},
  };
  // The last case has no slash and is therefore looked up on the PATH.
  for (const auto& c : cases) {
    auto child = Process::spawn(c.program, {});
    ASSERT_FALSE(child.has_value()) << c.program;
    EXPECT_EQ(child.error(), c.error) << c.program;
  }
}

TEST(Process, MovedHandlesKeepOwnership) {
  auto child = Process::spawn("/bin/sleep", {"1000"});
  ASSERT_TRUE(child.has_value());
  int pid = child->pid();
  Process moved = std::move(*child);
  EXPECT_EQ(moved.pid(), pid);
  // Zero must mean "no process" here, since kill(2) would take it as the caller's own group.
  EXPECT_EQ(child->pid(), 0);
  child->kill();  // the moved-from handle owns nothing
  EXPECT_TRUE(alive(pid));
  moved.kill();
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Which, FindsTheFirstExecutableFileOnThePath) {
  test::TempDir a, b;
  a.write_file("tool", "not executable");
  fs::create_directories(a / "browser");  // a folder of that name is not a program
  auto tool_b = b.write_file("tool", "#!/bin/sh\n");
  auto browser_b = b.write_file("browser", "#!/bin/sh\n");
  ::chmod(tool_b.c_str(), 0755);
  ::chmod(browser_b.c_str(), 0755);
  // The double colon leaves an empty entry that the search must get past to reach the second
  // folder.
  test::ScopedEnv path("PATH", a.str() + "::" + b.str());

  EXPECT_EQ(which("tool"), tool_b);
  EXPECT_EQ(which("browser"), browser_b);
  EXPECT_EQ(which("absent-tool"), std::nullopt);
  EXPECT_EQ(which(""), std::nullopt);
  // A name with a slash skips the PATH, but still has to be executable.
  EXPECT_EQ(which(tool_b.string()), tool_b);
  EXPECT_EQ(which((a / "tool").string()), std::nullopt);
}

TEST(System, NoAppleSiliconOnLinux) { EXPECT_FALSE(is_macos_arm64()); }

}  // namespace
}  // namespace kavrel::platform
