// One handle shared by many threads: its lock serialises every statement.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

class SharedHandle : public DbTest {};

TEST_F(SharedHandle, ThreadsWriteAndReadThroughOneHandle) {
  constexpr int kThreads = 8;
  constexpr int kResultsPerThread = 40;
  std::vector<std::thread> threads;
  // Each thread writes only to its own slot, and the vector keeps its size while they run, so the
  // slots need no lock. They are read after the joins.
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      auto scan = db().create_scan("thread " + std::to_string(t), {"en"}, std::nullopt);
      if (!scan) {
        failures[t] = scan.error().message;
        return;
      }
      for (int i = 0; i < kResultsPerThread; ++i) {
        auto saved = db().save_keyword_result(
            *scan, bare_result("kw" + std::to_string(i), "en", "App Store", i % 100));
        auto history = db().get_scan_history(std::nullopt);
        auto results = db().get_scan_results(*scan);
        if (!saved || !history || !results) {
          failures[t] = "operation failed";
          return;
        }
        // The keywords kw0 to kw39 are distinct, so each save adds a row: after i = 4 this scan
        // must hold 5 results, whatever the other threads have written to theirs.
        if (results->size() != static_cast<std::size_t>(i + 1)) {
          failures[t] = "own results missing";
          return;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;

  auto history = db().get_scan_history(std::nullopt);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), static_cast<std::size_t>(kThreads));
  for (const auto& s : *history)
    EXPECT_EQ(s.result_count, static_cast<std::uint32_t>(kResultsPerThread));
  // All eight scans were created without a project, so racing threads must end up sharing a single
  // default project.
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM projects"), "1");
}

}  // namespace
}  // namespace kavrel::db::testing
