// Another process for the tests that need one (file locks, file permissions): this test
// binary started again with a role to play. The role runs before any test and ends the
// process; it listens on its standard input and reports on a pipe of its own.
#pragma once

#include <string>

#include "support/child_process.h"

namespace kavrel::db::testing {

class ChildProcess {
 public:
  // Roles:
  //   "hold-write-lock" <file>: takes the write lock of the database file, writes a row,
  //       prints "locked", and commits and exits when its standard input closes.
  //   "readonly" <data folder>: drops root rights when it has them, opens the database with
  //       Database::init, reads the projects and tries to create one, printing one line per
  //       step ("init: ok", "read: 1", "write: <error>").
  //   "readonly-mount" <data folder>: the "readonly" steps after making the folder a
  //       read-only mount in a mount namespace of its own; prints "skip: <reason>" instead
  //       where the machine allows no such mount.
  //   "init" <data folder>: opens the database with Database::init and prints "init: ok" or
  //       "init: <error>". Every statement SQLite starts in the process is counted, and
  //       `option` says what happens at one of them:
  //         "crash-at <n>": at the n-th statement, prints "crash: <statement>" and dies by
  //             SIGKILL before the statement runs (a crash, or a power cut, at that point);
  //         "pause-on <text>": at the first statement that begins with <text>, prints
  //             "paused" and goes on once its standard input closes;
  //         "report-begin": at the first BEGIN, prints "begin" and goes on.
  ChildProcess(const std::string& role, const std::string& arg, const std::string& option = "");
  // Finishes the child as finish() does.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of the child's output without its line break; "" at the end of its output.
  std::string read_line();
  // Closes the child's standard input, then waits for it; returns its exit status, -1 when
  // a signal ended it.
  int finish();

 private:
  test::Subprocess child_;
};

}  // namespace kavrel::db::testing
