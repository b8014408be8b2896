// The installed logger, each case in a child process of its own (the logger is installed
// once per process and never taken down).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "logging/capture.h"
#include "logging/glib_bridge.h"
#include "logging/log.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::EnvList;
using test::run_in_child;
using test::TempDir;

// The 500000 microseconds are the .500000 in kNoonText. Expected lines are built from the text
// while the clock is fixed at this instant, so the two must change together.
const system_clock::time_point kNoon = sys_days{2025y / 3 / 1} + hours{12} + microseconds{500000};
const std::string kNoonText = "2025-03-01T12:00:00.500000Z";

// The date has the YYYY-MM-DD form of the file name and is the UTC day of the events, not the
// local one.
std::string day_file(const TempDir& data, const std::string& date) {
  return test::read_file(data / "logs" / ("kavrel.log." + date));
}

// The text without ANSI escape sequences.
std::string strip_ansi(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Skips from ESC to the 'm' that ends a colour code, and the outer loop's ++i then steps over
    // the 'm': "\x1b[32m INFO\x1b[0m" becomes " INFO". A sequence with another ending would
    // swallow text up to the next 'm', so this suits colour codes only.
    if (s[i] == '\x1b') {
      while (i < s.size() && s[i] != 'm') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Linux keeps one entry in this folder for each live thread, the main one included, so 1 means
// that no writer thread runs. The default-made iterator is the end of the listing.
long thread_count() {
  return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}

// Logs a fixed set of events at noon, 2025-03-01.
int log_sample(const fs::path& data_dir) {
  // The clock is fixed before init_logging(), which may already open the file named after the day.
  // The guard is declared after it and so is destroyed first, which writes out the queued lines
  // while the clock still stands at noon.
  FixedTime time(kNoon);
  auto guard = init_logging(data_dir);
  // Of these six events the default filter passes four: the trace of kavrel::db and the debug of
  // hyper::client are dropped.
  LOG_INFO("kavrel::settings", "Loaded settings from disk", field("path", "/a b/settings.json"));
  LOG_DEBUG("kavrel::db", "debug of ours");
  LOG_TRACE("kavrel::db", "trace of ours");
  LOG_INFO("hyper::client", "info of a library");
  LOG_DEBUG("hyper::client", "debug of a library");
  LOG_WARN("kavrel::ai", "quoted", debug_field("reply", "say \"hi\""), field("n", 3));
  return 0;
}

TEST(Logger, WritesTheSameLinesToStandardErrorAndTheDailyFile) {
  TempDir data;
  // std::nullopt stands for an unset variable, so a KAVREL_LOG in the developer's shell cannot
  // change which lines are expected.
  auto r = run_in_child({{"NO_COLOR", "1"}, {"KAVREL_LOG", std::nullopt}},
                        [&] { return log_sample(data.path()); });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string expected =
      kNoonText + "  INFO kavrel::settings: Loaded settings from disk path=/a b/settings.json\n" +
      kNoonText + " DEBUG kavrel::db: debug of ours\n" + kNoonText +
      "  INFO hyper::client: info of a library\n" + kNoonText +
      "  WARN kavrel::ai: quoted reply=\"say \\\"hi\\\"\" n=3\n";
  EXPECT_EQ(day_file(data, "2025-03-01"), expected);
  EXPECT_EQ(r.err, expected);
}

// Colour is for a person at a terminal: never in the files, never on a pipe or a file, and
// not on a terminal either when NO_COLOR is set to something.
TEST(Logger, ColourOnlyOnATerminalAndOnlyWithoutNoColor) {
  struct Case {
    std::optional<std::string> no_color;
    bool terminal;
    bool colour;
  };
  // An empty NO_COLOR counts as not set: the second case still has colour, and only "1" turns it
  // off on a terminal.
  for (const Case& c :
       {Case{std::nullopt, true, true}, Case{"", true, true}, Case{"1", true, false},
        Case{std::nullopt, false, false}, Case{"", false, false}}) {
    TempDir data;
    const EnvList env = {{"NO_COLOR", c.no_color}};
    auto body = [&] { return log_sample(data.path()); };
    auto r = c.terminal ? test::run_in_child_on_terminal(env, body) : run_in_child(env, body);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string file = day_file(data, "2025-03-01");
    const std::string label =
        "NO_COLOR=" + c.no_color.value_or("(unset)") + (c.terminal ? " on a terminal" : "");
    EXPECT_EQ(file.find('\x1b'), std::string::npos) << label;
    // The sample has INFO lines in it, so the green level code is there exactly when colour is on.
    EXPECT_EQ(r.err.find("\x1b[32m INFO\x1b[0m") != std::string::npos, c.colour) << label;
    // On the terminal this needs the raw mode set by run_in_child_on_terminal(); otherwise each \n
    // would arrive as \r\n and differ from the file.
    EXPECT_EQ(strip_ansi(r.err), file) << label;
    // strip_ansi() would hide a stray code, so where no colour is expected the text is compared
    // unstripped as well.
    if (!c.colour) {
      EXPECT_EQ(r.err, file) << label;
    }
  }
}

TEST(Logger, FilterComesFromKavrelLogOrFallsBackToTheDefault) {
  struct Case {
    std::optional<std::string> value;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<std::string> by_default = {"debug of ours", "info of a library",
                                               "Loaded settings"};
  const std::vector<std::string> hidden_by_default = {"trace of ours", "debug of a library"};
  // Unset, empty and malformed values must give the same lines as the default. In
  // "warn,kavrel::db=trace" the named target opens down to trace, while kavrel::settings and
  // hyper::client fall under the bare warn and lose their info lines; "quoted" is a warning and
  // stays.
  const Case cases[] = {
      {std::nullopt, by_default, hidden_by_default},
      {"kavrel=verbose", by_default, hidden_by_default},  // malformed directive
      {"info,kavrel=debug,[x]", by_default, hidden_by_default},
      {"\xff", by_default, hidden_by_default},  // not text
      {"", by_default, hidden_by_default},
      {"warn,kavrel::db=trace",
       {"trace of ours", "debug of ours", "quoted"},
       {"Loaded settings", "info of a library"}},
      {"trace", {"trace of ours", "debug of a library"}, {}},
  };
  for (const auto& c : cases) {
    TempDir data;
    auto r = run_in_child({{"NO_COLOR", "1"}, {"KAVREL_LOG", c.value}},
                          [&] { return log_sample(data.path()); });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string file = day_file(data, "2025-03-01");
    for (const auto& s : c.present) EXPECT_NE(file.find(s), std::string::npos) << s;
    for (const auto& s : c.absent) EXPECT_EQ(file.find(s), std::string::npos) << s;
  }
}

TEST(Logger, NewFileAfterMidnightUtc) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    FixedTime time(sys_days{2025y / 3 / 1} + hours{23} + minutes{59} + seconds{59} +
                   microseconds{999999});
    auto guard = init_logging(data.path());
    LOG_INFO("kavrel::app", "before");
    // The clock moves by one microsecond while the same guard is alive, so the change of file has
    // to come from logging the next event, not from a new init.
    time.set(sys_days{2025y / 3 / 2});
    LOG_INFO("kavrel::app", "after");
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(day_file(data, "2025-03-01"),
            "2025-03-01T23:59:59.999999Z  INFO kavrel::app: before\n");
  EXPECT_EQ(day_file(data, "2025-03-02"), "2025-03-02T00:00:00.000000Z  INFO kavrel::app: after\n");
}

TEST(Logger, AppendsToAnExistingDayFile) {
  TempDir data;
  data.write_file("logs/kavrel.log.2025-03-01", "earlier line\n");
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] { return log_sample(data.path()); });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Joining both texts in one prefix shows that the old line was kept and that the first new line
  // follows it directly.
  EXPECT_TRUE(day_file(data, "2025-03-01").starts_with("earlier line\n" + kNoonText));
}

TEST(Logger, BeforeInitEventsGoToStandardErrorWithTheDefaultFilter) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}, {"KAVREL_LOG", "trace"}}, [&] {
    FixedTime time(kNoon);
    LOG_DEBUG("kavrel::db", "early debug of ours");
    // KAVREL_LOG=trace would let this through, but until init_logging() runs the default filter
    // decides, whatever the variable says.
    LOG_DEBUG("other", "early debug of a library");
    LOG_INFO("other", "early info");
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // (Whether this has colour was settled by the parent's first event, before the fork.)
  EXPECT_EQ(strip_ansi(r.err), kNoonText + " DEBUG kavrel::db: early debug of ours\n" + kNoonText +
                                   "  INFO other: early info\n");
  EXPECT_FALSE(fs::exists(data / "logs"));
}

TEST(Logger, CreatesTheWholeDataFolder) {
  TempDir base;
  // None of these three folders exists yet, nor does logs below them.
  const fs::path data_dir = base / "Library" / "Application Support" / "com.kavrel.app";
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] { return log_sample(data_dir); });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(data_dir / "logs" / "kavrel.log.2025-03-01"));
}

// With a filter that hides the logger's own warning (KAVREL_LOG=off or error), the folder,
// the file and the writer thread come with the first event that passes: a run that logs
// nothing makes no folder and starts no thread, and the first line that passes is in the
// file. Where the warning can show, they open at init, so an unwritable folder is reported
// even by a run that logs nothing else.
TEST(Logger, OpensTheFileAndStartsItsThreadWithTheFirstEventThatPasses) {
  struct Case {
    std::string filter;
    bool at_init;
    bool written;
  };
  // The line that may open the file is an ERROR: it passes "error" and "warn" but not "off". Only
  // "warn" lets the logger's own warning show, so only there is everything open at init.
  for (const Case& c : {Case{"error", false, true}, Case{"off", false, false},
                        Case{"warn", true, true}}) {
    TempDir data;
    const fs::path file = data / "logs" / "kavrel.log.2025-03-01";
    auto r = run_in_child({{"NO_COLOR", "1"}, {"KAVREL_LOG", c.filter}}, [&] {
      FixedTime time(kNoon);
      auto guard = init_logging(data.path());
      LOG_INFO("kavrel::db", "below the filter");
      // A failed EXPECT in the forked child would not reach the parent, so each check has an exit
      // code of its own: 3 and 4 for the state after init, 5 and 6 for the state after the first
      // ERROR.
      if (fs::exists(data / "logs") != c.at_init || fs::exists(file) != c.at_init) return 3;
      // Two threads are the main one and the writer.
      if (thread_count() != (c.at_init ? 2 : 1)) return 4;
      LOG_ERROR("kavrel::db", "first line");
      // The file must be there as soon as LOG_ERROR returns, so the logging call itself has to see
      // to the opening.
      if (fs::exists(file) != c.written) return 5;
      if (thread_count() != (c.written ? 2 : 1)) return 6;
      LOG_ERROR("kavrel::db", "second line");
      return 0;
    });
    ASSERT_EQ(r.exit_code, 0) << c.filter << ": " << r.err;
    if (c.written) {
      EXPECT_EQ(day_file(data, "2025-03-01"), kNoonText + " ERROR kavrel::db: first line\n" +
                                                  kNoonText + " ERROR kavrel::db: second line\n");
    } else {
      EXPECT_FALSE(fs::exists(data / "logs"));
      EXPECT_EQ(r.err, "");
    }
  }
}

// Threads whose first lines come together all wait for the one file: none is lost.
TEST(Logger, FirstLinesOfManyThreadsAllReachTheFile) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    // Events go to standard error too. It is turned away here because only the file is checked,
    // which also leaves r.err with nothing useful to print on a failure.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    FixedTime time(kNoon);
    auto guard = init_logging(data.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // t is captured by value, since the loop changes it while the threads are running.
      threads.emplace_back([t] { LOG_INFO("kavrel::app", "first", field("t", t)); });
    }
    // All threads must end before the guard goes out of scope, because a line logged after its
    // release does not reach the file.
    for (auto& th : threads) th.join();
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0);
  const std::string file = day_file(data, "2025-03-01");
  for (int t = 0; t < 8; ++t) {
    // The threads race, so the lines are looked for in any order; the newline in the search shows
    // that each was written to its end.
    EXPECT_NE(file.find("first t=" + std::to_string(t) + "\n"), std::string::npos) << t;
  }
}

TEST(Logger, SecondInstallStopsTheProcess) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    auto first = init_logging(data.path());
    // The process ends inside this call, so the return below is not reached and the parent sees
    // 101.
    auto second = init_logging(data.path());
    return 0;
  });
  EXPECT_EQ(r.exit_code, 101);
  // The message comes bare, without time or level: it is not a log event.
  EXPECT_EQ(r.err, "failed to set global default subscriber\n");
}

// Without a writable log folder every command still runs: events go to standard error, after
// one warning that names what could not be written.
TEST(Logger, UnwritableLogFolderLogsToStandardErrorOnly) {
  auto run = [](const fs::path& data_dir) {
    return run_in_child({{"NO_COLOR", "1"}}, [&] {
      FixedTime time(kNoon);
      auto guard = init_logging(data_dir);
      LOG_INFO("kavrel::db", "still logging");
      // The count must stay 0 although two lines, the warning and this event, went to standard
      // error.
      return guard.written_lines() == 0 ? 0 : 3;
    });
  };
  // A file where the data folder should be (this stops writes even for root).
  TempDir base;
  base.write_file("data", "a file where the data folder should be");
  // "data" is a regular file, so making "data/logs" fails with ENOTDIR, whose system text is the
  // "Not a directory" expected below.
  auto r = run(base / "data");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The warning comes first: the default filter lets it show, so the folder is tried at init,
  // before the event is logged.
  EXPECT_EQ(r.err, kNoonText +
                       "  WARN kavrel::logging: Log files unavailable, logging to "
                       "standard error only path=" +
                       (base / "data" / "logs").string() + " error=Not a directory\n" + kNoonText +
                       "  INFO kavrel::db: still logging\n");
}

TEST(Logger, ReadOnlyDataFolderLogsToStandardErrorOnly) {
  auto run = [](const fs::path& data_dir) {
    return run_in_child({{"NO_COLOR", "1"}}, [&] {
      FixedTime time(kNoon);
      auto guard = init_logging(data_dir);
      LOG_INFO("kavrel::db", "still logging");
      return guard.written_lines() == 0 ? 0 : 3;
    });
  };
  TempDir home;
  const fs::path data_dir = home / "data";
  fs::create_directories(data_dir);
  ::chmod(data_dir.c_str(), 0500);
  // Root may write in spite of mode 0500, and then the run would prove nothing. GTEST_SKIP returns
  // at once, so the mode is put back before it.
  if (::access(data_dir.c_str(), W_OK) == 0) {
    ::chmod(data_dir.c_str(), 0700);
    GTEST_SKIP() << "running as root: file modes do not stop writes (the file-in-place test "
                    "covers an unwritable folder)";
  }
  auto r = run(data_dir);
  ::chmod(data_dir.c_str(), 0700);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The reason is "Permission denied" here and "Not a directory" in the test above, so the warning
  // has to carry the system's own error, not a fixed text.
  EXPECT_NE(r.err.find("Log files unavailable, logging to standard error only path=" +
                       (data_dir / "logs").string() + " error=Permission denied\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("still logging"), std::string::npos);
}

// The data folder, the logs folder and the files are the user's alone; older ones that were
// open to others are closed at start-up.
TEST(Logger, LogFoldersAndFilesAreOwnerOnly) {
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so a stray special bit fails the comparison too.
    return st.st_mode & 07777;
  };
  TempDir base;
  const fs::path fresh = base / "Library" / "com.kavrel.app";
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] { return log_sample(fresh); });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Under the common umask of 022 a plain mkdir and open would give 0755 and 0644, so these modes
  // have to be asked for explicitly.
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_EQ(mode_of(fresh / "logs"), 0700u);
  EXPECT_EQ(mode_of(fresh / "logs" / "kavrel.log.2025-03-01"), 0600u);

  TempDir old;
  fs::create_directories(old / "logs");
  ::chmod((old / "logs").c_str(), 0755);
  old.write_file("logs/kavrel.log.2025-02-28", "older day\n");
  old.write_file("logs/kavrel.log.2025-03-01", "earlier today\n");
  ::chmod((old / "logs" / "kavrel.log.2025-02-28").c_str(), 0644);
  ::chmod((old / "logs" / "kavrel.log.2025-03-01").c_str(), 0664);
  r = run_in_child({{"NO_COLOR", "1"}}, [&] { return log_sample(old.path()); });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(mode_of(old / "logs"), 0700u);
  // The run writes only to the file of 2025-03-01, so this shows that older files are closed to
  // others as well, not just the one being opened.
  EXPECT_EQ(mode_of(old / "logs" / "kavrel.log.2025-02-28"), 0600u);
  EXPECT_EQ(mode_of(old / "logs" / "kavrel.log.2025-03-01"), 0600u);
  // rfind() from position 0 can match only at the start, so the file was tightened in place with
  // its content kept.
  EXPECT_EQ(day_file(old, "2025-03-01").rfind("earlier today\n", 0), 0u);
}

// Bytes that are not UTF-8 (a Latin-1 path, a child's output cut inside a character) are
// written as U+FFFD, so the day's file stays readable.
TEST(Logger, BytesThatAreNotUtf8AreWrittenLossily) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    FixedTime time(kNoon);
    auto guard = init_logging(data.path());
    // E9 and F6 are Latin-1 letters and not valid alone in UTF-8; E2 82 is the start of a
    // three-byte character. That cut pair becomes one U+FFFD, not two.
    LOG_WARN("kavrel::scraper", "Browser said caf\xE9", field("home", "/home/j\xF6rg"),
             debug_field("stderr", "cut \xE2\x82"));
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string line = kNoonText +
                           "  WARN kavrel::scraper: Browser said caf\xEF\xBF\xBD "
                           "home=/home/j\xEF\xBF\xBDrg stderr=\"cut \xEF\xBF\xBD\"\n";
  EXPECT_EQ(r.err, line);
  EXPECT_EQ(day_file(data, "2025-03-01"), line);
  // read_logs() passes over a file that is not UTF-8, so getting the line back shows that the
  // whole file is valid.
  EXPECT_EQ(read_logs(data.path(), 1 << 20), line);
}

TEST(Logger, TryInitReportsInsteadOfStopping) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    auto first = try_init_logging(data.path());
    auto second = try_init_logging(data.path());
    // Code 1 means that the wrong call succeeded or failed, 2 that the error text differs.
    if (!first || second) return 1;
    return second.error() == "failed to set global default subscriber" ? 0 : 2;
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(Logger, ReleasingTheGuardWritesWhatIsQueuedAndStopsTheFile) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    FixedTime time(kNoon);
    {
      auto guard = init_logging(data.path());
      for (int i = 0; i < 1000; ++i) LOG_INFO("kavrel::app", "queued", field("i", i));
    }
    // The guard is gone but the logger stays installed, so this line still reaches standard error
    // and no longer the file.
    LOG_INFO("kavrel::app", "after the guard");
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string file = day_file(data, "2025-03-01");
  // The last of the 1000 lines is the one to look for: it would be the first to go missing if the
  // release did not wait for the queue.
  EXPECT_NE(file.find("queued i=999\n"), std::string::npos);
  EXPECT_EQ(file.find("after the guard"), std::string::npos);
  EXPECT_NE(r.err.find("after the guard"), std::string::npos);
}

TEST(Logger, LibraryMessagesTakeTheSameRoad) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    FixedTime time(kNoon);
    auto guard = init_logging(data.path());
    install_glib_log_bridge();
    install_glib_log_bridge();  // a second module's call changes nothing
    // The GLib domain becomes the target. The debug message is below the Info that library targets
    // need by default, and g_message() without a domain is logged as INFO under "glib".
    g_log("Gtk", G_LOG_LEVEL_WARNING, "a widget warning");
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "a widget debug");
    g_message("a domainless message");
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(day_file(data, "2025-03-01"), kNoonText + "  WARN Gtk: a widget warning\n" + kNoonText +
                                              "  INFO glib: a domainless message\n");
}

TEST(Logger, ManyThreadsNeverLoseOrMixLinesBelowTheQueueSize) {
  TempDir data;
  auto r = run_in_child({{"NO_COLOR", "1"}}, [&] {
    const int null_fd = ::open("/dev/null", O_WRONLY);  // 40,000 lines of noise otherwise
    ::dup2(null_fd, 2);
    FixedTime time(kNoon);
    auto guard = init_logging(data.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 10000; ++i) {
          LOG_INFO("kavrel::bench", "line", field("t", t), field("i", i));
        }
      });
    }
    for (auto& th : threads) th.join();
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0);
  const std::string file = day_file(data, "2025-03-01");
  // Lines of different threads may interleave freely, but those of one thread must keep their
  // order, so next[t] holds the i expected next from thread t. A lost, doubled or swapped line
  // breaks the match.
  std::vector<int> next(4, 0);
  std::size_t lines = 0;
  std::size_t pos = 0;
  const std::string prefix = kNoonText + "  INFO kavrel::bench: line t=";
  while (pos < file.size()) {
    const std::size_t end = file.find('\n', pos);
    // Text without a closing newline would be a line cut short.
    ASSERT_NE(end, std::string::npos);
    const std::string line = file.substr(pos, end - pos);
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    // One digit is enough while t runs from 0 to 3; ten or more threads would need a real number
    // parse. In "t=2 i=17" this reads the 2, and the rest, " i=17", must equal next[2].
    const int t = line[prefix.size()] - '0';
    ASSERT_EQ(line.substr(prefix.size() + 1), " i=" + std::to_string(next[t]));
    ++next[t];
    ++lines;
    pos = end + 1;
  }
  // The order check cannot notice lines missing from the end of a thread's run; the total of 4
  // times 10,000 does.
  EXPECT_EQ(lines, 40000u);
}

}  // namespace
}  // namespace kavrel::logging
