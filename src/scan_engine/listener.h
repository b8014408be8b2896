// The scan engine's progress interface. The engine borrows one listener for the length of a
// run and reports everything through it: progress messages, the new scan's id, each result,
// the review insights and the seed keywords; it asks the listener whether to stop.
//
// The engine calls these from its own tasks, possibly from several threads at once, so an
// implementation must be safe to use from any thread. Every call must return promptly.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::db {
struct KeywordResult;
struct ReviewInsight;
}  // namespace kavrel::db

namespace kavrel::scan_engine {

class ScanListener {
 public:
  virtual ~ScanListener() = default;

  // One progress message: the step name, the message and the progress from 0 to 1.
  virtual void emit(std::string_view step, std::string_view message, float progress) = 0;

  // Asked before and inside each step; true ends the scan early. Default: never.
  virtual bool is_cancelled() const { return false; }

  // The new scan's id, once its row exists.
  virtual void on_scan_id(std::int64_t /*scan_id*/) {}

  // One scored keyword (again when its volume and difficulty are known).
  virtual void on_result(const db::KeywordResult& /*result*/) {}

  // The pain points drawn from competitors' low-rated reviews.
  virtual void on_review_insights(const std::vector<db::ReviewInsight>& /*insights*/) {}

  // The seed keywords of the scan, once step 1 has them.
  virtual void on_seed_keywords(const std::vector<std::string>& /*keywords*/) {}
};

// What a listener shows as a scan's progress: the highest value reported so far in the scan.
// The engine's stages do not report in increasing order (the cookie stage and the scan row
// come after the AI check), and a percentage or a progress bar that goes back reads as a
// fault. One per scan; safe to use from several threads at once.
class MonotonicProgress {
 public:
  float next(float progress) {
    float seen = highest_.load();
    while (progress > seen && !highest_.compare_exchange_weak(seen, progress)) {
    }
    return progress > seen ? progress : seen;
  }

 private:
  std::atomic<float> highest_{0.0f};
};

}  // namespace kavrel::scan_engine
