// A scan listener for tests: records every call in order (progress messages, the
// cancellation questions with their answers, the scan id, results, review insights and
// seed keywords) and answers is_cancelled from a script. Thread-safe.
//
//   test::RecordingScanListener listener;
//   listener.cancel_at_question(2);         // the 2nd is_cancelled call and all later ones say yes
//   listener.cancel_after_message("Step 2/5: Finding competitors...");
//   auto outcome = scan_engine::run_full_scan(request, db, listener);
//   EXPECT_EQ(listener.emits()[0].message, "Starting scan for: ...");
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/keyword_results.h"
#include "db/review_insights.h"
#include "scan_engine/listener.h"

namespace kavrel::test {

// One progress message.
struct Emitted {
  std::string step;
  std::string message;
  float progress = 0.0f;

  bool operator==(const Emitted&) const = default;
};

// Readable test failure output: {"step", "message", progress}.
void PrintTo(const Emitted& emitted, std::ostream* out);

// One call of the listener, in the order it happened.
struct ListenerCall {
  enum class Kind { Emit, CancelQuestion, ScanId, Result, ReviewInsights, SeedKeywords };
  Kind kind = Kind::Emit;
  Emitted emitted;                          // Emit
  bool answer = false;                      // CancelQuestion
  std::int64_t scan_id = 0;                 // ScanId
  db::KeywordResult result;                 // Result
  std::vector<db::ReviewInsight> insights;  // ReviewInsights
  std::vector<std::string> seeds;           // SeedKeywords
};

class RecordingScanListener : public scan_engine::ScanListener {
 public:
  // Decides the answer of the n-th question (1-based); `calls` is the log so far.
  using CancelScript = std::function<bool(std::size_t n, const std::vector<ListenerCall>& calls)>;

  void emit(std::string_view step, std::string_view message, float progress) override;
  bool is_cancelled() const override;
  void on_scan_id(std::int64_t scan_id) override;
  void on_result(const db::KeywordResult& result) override;
  void on_review_insights(const std::vector<db::ReviewInsight>& insights) override;
  void on_seed_keywords(const std::vector<std::string>& keywords) override;

  // ---- Scripts (the latest one set wins; once an answer was yes, it stays yes) ----------
  void cancel_when(CancelScript script);
  // Yes from the n-th question on (1-based).
  void cancel_at_question(std::size_t n);
  // Yes at every question after a message with exactly this text was emitted.
  void cancel_after_message(std::string message);
  // Yes at every question after a message of this step was emitted.
  void cancel_after_step(std::string step);
  // Yes at once, for example from another thread.
  void cancel_now();

  // ---- What was recorded ------------------------------------------------------------------
  std::vector<ListenerCall> calls() const;
  std::vector<Emitted> emits() const;
  std::vector<std::string> messages() const;
  std::size_t questions() const;
  std::vector<std::int64_t> scan_ids() const;
  std::vector<db::KeywordResult> results() const;
  std::vector<std::vector<db::ReviewInsight>> insights() const;
  std::vector<std::vector<std::string>> seed_keywords() const;
  // The messages emitted before the n-th question (1-based): where that question was asked.
  std::vector<std::string> messages_before_question(std::size_t n) const;

 private:
  // Appends a call of `kind` whose payload `fill(call)` sets.
  template <typename Fill>
  void record(ListenerCall::Kind kind, Fill fill);
  // The `member` of every recorded call of `kind`, in order.
  template <typename T>
  std::vector<T> collect(ListenerCall::Kind kind, T ListenerCall::*member) const {
    std::lock_guard lock(mutex_);
    std::vector<T> out;
    for (const auto& c : calls_)
      if (c.kind == kind) out.push_back(c.*member);
    return out;
  }

  mutable std::mutex mutex_;
  mutable std::vector<ListenerCall> calls_;
  mutable std::size_t questions_ = 0;
  mutable bool cancelled_ = false;
  CancelScript script_;
};

}  // namespace kavrel::test
