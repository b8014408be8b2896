#include "child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/database.h"

namespace kavrel::db::testing {
namespace {

constexpr const char* kRoleVar = "KAVREL_DB_TEST_CHILD_ROLE";
constexpr const char* kArgVar = "KAVREL_DB_TEST_CHILD_ARG";
constexpr const char* kOptionVar = "KAVREL_DB_TEST_CHILD_OPTION";

// The child reports on its own descriptor: gtest writes to standard output before the
// role runs.
constexpr int kReportFd = 3;

void say(const std::string& line) {
  const std::string text = line + "\n";
  (void)!write(kReportFd, text.data(), text.size());
}

void wait_for_stdin_to_close() {
  char buf[64];
  while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
}

int hold_write_lock(const std::string& file) {
  auto conn = Connection::open(file, SQLITE_OPEN_READWRITE);
  if (!conn) {
    say("open: " + conn.error().message);
    return 1;
  }
  auto st = conn->execute_batch(
      "BEGIN IMMEDIATE; INSERT INTO projects (name) VALUES ('written by the other process');");
  if (!st) {
    say("lock: " + st.error().message);
    return 1;
  }
  say("locked");
  wait_for_stdin_to_close();
  st = conn->execute_batch("COMMIT");
  say(st ? "committed" : "commit: " + st.error().message);
  return st ? 0 : 1;
}

// Opens the folder, reads the projects and makes one, saying how each step went.
int open_read_write(const std::string& dir) {
  auto db = Database::init(dir);
  if (!db) {
    say("init: " + db.error().message);
    return 0;
  }
  say("init: ok");
  auto projects = db->get_projects();
  say(projects ? "read: " + std::to_string(projects->size()) : "read: " + projects.error().message);
  auto created = db->create_project("new", "");
  say(created ? "write: ok" : "write: " + created.error().message);
  return 0;
}

int readonly(const std::string& dir) {
  if (geteuid() == 0) {
    // Root ignores file permissions; play an ordinary user.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      say("setuid failed");
      return 1;
    }
  }
  return open_read_write(dir);
}

void write_proc_file(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

// Makes `dir` a read-only mount seen by this process alone; false, after saying "skip: ..."
// with the reason, where the machine does not allow it.
bool mount_read_only(const std::string& dir) {
  if (unshare(CLONE_NEWNS) != 0) {
    // Without that right here, a user namespace of our own may still grant it.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      say(std::string("skip: no mount namespace: ") + std::strerror(errno));
      return false;
    }
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    say(std::string("skip: no read-only bind mount: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// The "readonly" steps on a read-only mount of the data folder (root rights kept: a
// read-only file system refuses root as well).
int readonly_mount(const std::string& dir) {
  if (!mount_read_only(dir)) return 0;
  return open_read_write(dir);
}

// What the "init" role does at one statement; see the header.
struct StatementHook {
  enum class Action { None, Crash, Pause, ReportBegin };
  Action action = Action::None;
  int crash_at = 0;
  std::string pause_on;
  int count = 0;
  bool done = false;
};
StatementHook hook;

std::string first_line(const char* sql) {
  std::string text(sql);
  const auto start = text.find_first_not_of(" \n");
  if (start == std::string::npos) return {};
  text.erase(0, start);
  return text.substr(0, text.find('\n'));
}

int on_statement(unsigned, void*, void*, void* x) {
  const char* sql = static_cast<const char*>(x);
  if (sql == nullptr || std::strncmp(sql, "--", 2) == 0) return 0;  // a trigger's statement
  ++hook.count;
  const std::string text = first_line(sql);
  switch (hook.action) {
    case StatementHook::Action::Crash:
      if (hook.count == hook.crash_at) {
        say("crash: " + text);
        raise(SIGKILL);
      }
      break;
    case StatementHook::Action::Pause:
      if (!hook.done && text.starts_with(hook.pause_on)) {
        hook.done = true;
        say("paused");
        wait_for_stdin_to_close();
      }
      break;
    case StatementHook::Action::ReportBegin:
      if (!hook.done && text.starts_with("BEGIN")) {
        hook.done = true;
        say("begin");
      }
      break;
    case StatementHook::Action::None:
      break;
  }
  return 0;
}

// Runs for every connection the process opens from now on.
int watch_statements(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
  return SQLITE_OK;
}

int init(const std::string& dir, const std::string& option) {
  if (option.starts_with("crash-at ")) {
    hook.action = StatementHook::Action::Crash;
    hook.crash_at = std::stoi(option.substr(9));
  } else if (option.starts_with("pause-on ")) {
    hook.action = StatementHook::Action::Pause;
    hook.pause_on = option.substr(9);
  } else if (option == "report-begin") {
    hook.action = StatementHook::Action::ReportBegin;
  }
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_statements));
  auto db = Database::init(dir);
  sqlite3_reset_auto_extension();
  say(db ? "init: ok" : "init: " + db.error().message);
  return 0;
}

// Plays the role named in the environment, if any, before the first test runs.
class ChildRole : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* role = std::getenv(kRoleVar);
    if (role == nullptr) return;
    const std::string arg = std::getenv(kArgVar) ? std::getenv(kArgVar) : "";
    const std::string option = std::getenv(kOptionVar) ? std::getenv(kOptionVar) : "";
    int code = 2;
    if (std::strcmp(role, "hold-write-lock") == 0) code = hold_write_lock(arg);
    if (std::strcmp(role, "readonly") == 0) code = readonly(arg);
    if (std::strcmp(role, "readonly-mount") == 0) code = readonly_mount(arg);
    if (std::strcmp(role, "init") == 0) code = init(arg, option);
    std::_Exit(code);  // no test of this binary runs in the child
  }
};

[[maybe_unused]] ::testing::Environment* const kChildRole =
    ::testing::AddGlobalTestEnvironment(new ChildRole);

}  // namespace

ChildProcess::ChildProcess(const std::string& role, const std::string& arg,
                           const std::string& option)
    // One real test selected, so that the environments (and with them the role) run.
    : child_(std::filesystem::read_symlink("/proc/self/exe"),
             {"--gtest_filter=SqliteOpen.PathWithNulByteIsRefused"},
             test::ProcessOptions{.env = test::environment_with(
                                      {{kRoleVar, role}, {kArgVar, arg}, {kOptionVar, option}}),
                                  .input_pipe = true,
                                  .report_fd = kReportFd}) {}

ChildProcess::~ChildProcess() { (void)child_.wait(); }

std::string ChildProcess::read_line() { return child_.read_report_line(); }

int ChildProcess::finish() {
  const int status = child_.wait();
  return child_.term_signal() == 0 ? status : -1;
}

}  // namespace kavrel::db::testing
