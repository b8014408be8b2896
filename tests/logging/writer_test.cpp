#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/file_writer.h"
#include "logging/log.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::logging {
namespace {

namespace fs = std::filesystem;

TEST(LineQueue, RefusesLinesWhenFullAndKeepsOrder) {
  LineQueue q(3);
  EXPECT_TRUE(q.try_push({"a", 1}));
  EXPECT_TRUE(q.try_push({"b", 1}));
  EXPECT_TRUE(q.try_push({"c", 2}));
  EXPECT_FALSE(q.try_push({"d", 2}));
  LineQueue::Item item;
  ASSERT_TRUE(q.try_pop(item));
  EXPECT_EQ(item.line, "a");
  EXPECT_TRUE(q.try_push({"e", 3}));  // room again, and the slots wrap around
  std::string rest;
  while (q.try_pop(item)) rest += item.line;
  EXPECT_EQ(rest, "bce");
  EXPECT_FALSE(q.has_item());
}

// Slots start from zeroed memory and count their laps relative to their index: every lap
// must still fill to the capacity exactly, refuse the next line and give the lines back in
// order. Lines left queued when the queue goes away are freed (the leak checker watches).
TEST(LineQueue, EveryLapFillsToCapacityAndLeftoversAreFreed) {
  constexpr std::size_t kCapacity = 5;
  LineQueue q(kCapacity);
  EXPECT_EQ(q.capacity(), kCapacity);
  const std::string long_tail(100, 'x');  // beyond the short-string buffer
  for (int lap = 0; lap < 7; ++lap) {
    // Start each lap at a different slot so that the full point moves around the ring.
    for (int i = 0; i < lap % 3; ++i) {
      ASSERT_TRUE(q.try_push({"skip", lap}));
      LineQueue::Item item;
      ASSERT_TRUE(q.try_pop(item));
    }
    for (std::size_t i = 0; i < kCapacity; ++i) {
      ASSERT_TRUE(q.try_push({std::to_string(i) + long_tail, lap})) << "lap " << lap;
    }
    EXPECT_FALSE(q.try_push({"over", lap})) << "lap " << lap;
    for (std::size_t i = 0; i < kCapacity; ++i) {
      LineQueue::Item item;
      ASSERT_TRUE(q.try_pop(item));
      EXPECT_EQ(item.line, std::to_string(i) + long_tail);
      EXPECT_EQ(item.day, lap);
    }
    EXPECT_FALSE(q.has_item());
  }
  auto leftover = std::make_unique<LineQueue>(1000);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(leftover->try_push({long_tail, i}));
  leftover.reset();
}

TEST(LineQueue, ManyProducersKeepTheirOwnOrder) {
  LineQueue q(1000);
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&q, t] {
      for (int i = 0; i < kEach; ++i) {
        // Spin while full: this test is about order, not about dropping.
        while (!q.try_push({std::to_string(i), t})) std::this_thread::yield();
      }
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  LineQueue::Item item;
  while (received < kThreads * kEach) {
    if (!q.try_pop(item)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(item.line, std::to_string(next[item.day]));
    ++next[item.day];
    ++received;
  }
  for (auto& p : producers) p.join();
  EXPECT_FALSE(q.has_item());
}

TEST(FileWriter, StartsANewFileWhenTheOpenOneWasCleared) {
  test::TempDir data;
  const fs::path dir = data / "logs";
  fs::create_directories(dir);
  const std::int64_t day = 20148;  // 2025-03-01
  auto writer = FileWriter::start(dir, day);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  ASSERT_TRUE((*writer)->submit("first\n", day));
  while ((*writer)->written() < 1) std::this_thread::yield();
  EXPECT_EQ(clear_logs(data.path()), 6u);
  ASSERT_TRUE((*writer)->submit("second\n", day));
  (*writer)->stop();
  EXPECT_EQ(test::read_file(dir / "kavrel.log.2025-03-01"), "second\n");
  EXPECT_FALSE((*writer)->submit("late\n", day));
  EXPECT_EQ((*writer)->dropped(), 0u);
}

TEST(FileWriter, NamesFilesByUtcDate) {
  EXPECT_EQ(daily_file_name(0), "kavrel.log.1970-01-01");
  EXPECT_EQ(daily_file_name(20148), "kavrel.log.2025-03-01");
  EXPECT_EQ(daily_file_name(20148 + 365), "kavrel.log.2026-03-01");
}

TEST(FileWriter, OpenFailureIsReported) {
  test::TempDir data;
  auto writer = FileWriter::start(data / "missing" / "logs", 0);
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error(), "initializing rolling file appender failed: No such file or directory");
}

}  // namespace
}  // namespace kavrel::logging
