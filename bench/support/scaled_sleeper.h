// A sleeper for benchmarks that wait for real, but only for a fraction of each wait, so a
// scan's pacing shows in the timings without taking minutes.
#pragma once

#include <thread>

#include "runtime/seams.h"

namespace kavrel::bench {

// Sleeps for real, for `1 / divisor` of each requested wait.
class ScaledSleeper final : public runtime::Sleeper {
 public:
  explicit ScaledSleeper(int divisor) : divisor_(divisor) {}
  void sleep_for(runtime::Duration d) override { std::this_thread::sleep_for(d / divisor_); }
  bool sleep_for(runtime::Duration d, const runtime::CancelToken& cancel) override {
    return !cancel.wait_for(d / divisor_);
  }

 private:
  int divisor_;
};

}  // namespace kavrel::bench
