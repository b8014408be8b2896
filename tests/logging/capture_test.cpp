/*
 * Shows that a live CaptureGuard collects events logged on its own thread and on others, and that
 * its lookups agree with each other. The first test fixes the clock so that a whole line can be
 * compared; the second nests two guards and finds the shared event in both. An event has to be
 * logged while the guard is in scope to be seen.
 */
#include "logging/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "logging/log.h"

namespace kavrel::logging {
namespace {

using namespace std::chrono;

TEST(Capture, RecordsEventsThatPassTheFilterFromAnyThread) {
  FixedTime time(sys_days{2025y / 3 / 1} + hours{8});
  CaptureGuard logs;
  LOG_INFO("kavrel::settings", "Loaded settings from disk", field("path", "/x/settings.json"));
  LOG_DEBUG("some::library", "filtered out");
  // The join comes before events() is read, so the warning is surely recorded and surely second.
  std::thread([] { LOG_WARN("kavrel::db", "from a thread", field("n", 2)); }).join();

  const auto events = logs.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, Level::Info);
  EXPECT_EQ(events[0].target, "kavrel::settings");
  EXPECT_EQ(events[0].field("path"), "/x/settings.json");
  EXPECT_EQ(events[0].field("nope"), std::nullopt);
  EXPECT_EQ(events[0].line,
            "2025-03-01T08:00:00.000000Z  INFO kavrel::settings: Loaded settings from disk "
            "path=/x/settings.json");
  EXPECT_EQ(events[1].text(), " WARN kavrel::db: from a thread n=2");

  EXPECT_TRUE(logs.find("from a thread").has_value());
  EXPECT_FALSE(logs.find("filtered out").has_value());
  EXPECT_TRUE(logs.contains("n=2"));
  EXPECT_EQ(logs.events_of("kavrel::db").size(), 1u);
  EXPECT_EQ(logs.lines().size(), 2u);
  logs.clear();
  EXPECT_TRUE(logs.events().empty());
}

TEST(Capture, NestedGuardsBothSeeEventsAndStopWhenGone) {
  CaptureGuard outer;
  {
    CaptureGuard inner;
    LOG_INFO("kavrel::x", "both");
    EXPECT_EQ(inner.events().size(), 1u);
  }
  LOG_INFO("kavrel::x", "outer only");
  EXPECT_EQ(outer.events().size(), 2u);
}

}  // namespace
}  // namespace kavrel::logging
