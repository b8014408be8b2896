// Log capture for tests: while a CaptureGuard lives, every event that passes the filter is
// also recorded (from any thread), both as structured data and as its plain line. Built on
// the logger's test hooks (logging/test_hooks.h), so only in builds with tests.
//
//   logging::CaptureGuard logs;
//   run_something();
//   auto e = logs.find("Loaded settings from disk");
//   ASSERT_TRUE(e);
//   EXPECT_EQ(e->level, logging::Level::Info);
//   EXPECT_EQ(e->field("path"), expected_path);
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.h"

namespace kavrel::logging {

struct CapturedEvent {
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;  // name, value as written
  // The line as the daily file has it: no colour, no trailing newline.
  std::string line;

  // The line without its timestamp and the space after it, e.g.
  // " INFO kavrel::settings: Loaded settings from disk path=/x".
  std::string_view text() const;
  // The value of the first field of that name.
  std::optional<std::string> field(std::string_view name) const;
};

class CaptureGuard {
 public:
  CaptureGuard();
  ~CaptureGuard();
  CaptureGuard(const CaptureGuard&) = delete;
  CaptureGuard& operator=(const CaptureGuard&) = delete;

  std::vector<CapturedEvent> events() const;
  // The events of one target and its "::" descendants.
  std::vector<CapturedEvent> events_of(std::string_view target) const;
  std::vector<std::string> lines() const;
  // The first event with exactly this message.
  std::optional<CapturedEvent> find(std::string_view message) const;
  // Whether any line contains `text`.
  bool contains(std::string_view text) const;
  void clear();

  struct State;  // the module's own

 private:
  std::shared_ptr<State> state_;
};

// Every event carries `time` as its time while the guard lives (line format and daily-file
// tests). Process-wide; one at a time.
class FixedTime {
 public:
  explicit FixedTime(std::chrono::system_clock::time_point time);
  ~FixedTime();
  FixedTime(const FixedTime&) = delete;
  FixedTime& operator=(const FixedTime&) = delete;
  void set(std::chrono::system_clock::time_point time);
};

}  // namespace kavrel::logging
