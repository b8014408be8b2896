/*
 * Records everything a scan reports to its listener, in one ordered list, and decides when the
 * scan is told to stop. Callbacks and cancel questions both append to that list under one mutex,
 * so a test can check what came before a given question. A cancel script sees the question count
 * and the calls so far; once it says yes, the answer stays yes. The getters return copies,
 * filtered by kind or whole.
 */
#include "support/recording_listener.h"

#include <iomanip>
#include <ostream>
#include <utility>

namespace kavrel::test {

// GoogleTest finds this overload by its name and argument type and uses it in failure messages.
// Nine significant digits tell any two different floats apart, so 0.1f shows as 0.100000001f.
void PrintTo(const Emitted& emitted, std::ostream* out) {
  *out << "{\"" << emitted.step << "\", \"" << emitted.message << "\", " << std::setprecision(9)
       << emitted.progress << "f}";
}

template <typename Fill>
void RecordingScanListener::record(ListenerCall::Kind kind, Fill fill) {
  ListenerCall call;
  call.kind = kind;
  // The entry is filled before the lock is taken, so copying large results does not hold up other
  // threads.
  fill(call);
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void RecordingScanListener::emit(std::string_view step, std::string_view message, float progress) {
  record(ListenerCall::Kind::Emit, [&](ListenerCall& c) {
    c.emitted = Emitted{std::string(step), std::string(message), progress};
  });
}

bool RecordingScanListener::is_cancelled() const {
  std::lock_guard lock(mutex_);
  ++questions_;
  // The count already includes this question, so the first one passes 1, but the list does not
  // hold it yet. The script runs with the mutex held, so it should read the list it is given and
  // not call back into the listener. After a yes it is not asked again.
  if (!cancelled_ && script_) cancelled_ = script_(questions_, calls_);
  ListenerCall call;
  call.kind = ListenerCall::Kind::CancelQuestion;
  call.answer = cancelled_;
  calls_.push_back(std::move(call));
  return cancelled_;
}

void RecordingScanListener::on_scan_id(std::int64_t scan_id) {
  record(ListenerCall::Kind::ScanId, [&](ListenerCall& c) { c.scan_id = scan_id; });
}

void RecordingScanListener::on_result(const db::KeywordResult& result) {
  record(ListenerCall::Kind::Result, [&](ListenerCall& c) { c.result = result; });
}

void RecordingScanListener::on_review_insights(const std::vector<db::ReviewInsight>& insights) {
  record(ListenerCall::Kind::ReviewInsights, [&](ListenerCall& c) { c.insights = insights; });
}

void RecordingScanListener::on_seed_keywords(const std::vector<std::string>& keywords) {
  record(ListenerCall::Kind::SeedKeywords, [&](ListenerCall& c) { c.seeds = keywords; });
}

void RecordingScanListener::cancel_when(CancelScript script) {
  // Setting a script replaces the one before, so only the latest of the cancel_* conditions
  // applies; a cancellation already in effect is not undone.
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void RecordingScanListener::cancel_at_question(std::size_t n) {
  // With n = 3 the first two questions get no and the third yes. If n questions have already
  // passed when this is set, the next one cancels.
  cancel_when([n](std::size_t asked, const std::vector<ListenerCall>&) { return asked >= n; });
}

void RecordingScanListener::cancel_after_message(std::string message) {
  // The recorded calls are searched from the start, so a message that arrived before this was set
  // counts too. The match is on the whole text.
  cancel_when([message = std::move(message)](std::size_t, const std::vector<ListenerCall>& calls) {
    for (const auto& c : calls)
      if (c.kind == ListenerCall::Kind::Emit && c.emitted.message == message) return true;
    return false;
  });
}

void RecordingScanListener::cancel_after_step(std::string step) {
  cancel_when([step = std::move(step)](std::size_t, const std::vector<ListenerCall>& calls) {
    for (const auto& c : calls)
      if (c.kind == ListenerCall::Kind::Emit && c.emitted.step == step) return true;
    return false;
  });
}

void RecordingScanListener::cancel_now() {
  std::lock_guard lock(mutex_);
  // Nothing is recorded at this point; the scan learns of it at its next question, which is logged
  // with a yes.
  cancelled_ = true;
}

std::vector<ListenerCall> RecordingScanListener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<Emitted> RecordingScanListener::emits() const {
  return collect(ListenerCall::Kind::Emit, &ListenerCall::emitted);
}

std::vector<std::string> RecordingScanListener::messages() const {
  std::vector<std::string> out;
  for (const auto& e : emits()) out.push_back(e.message);
  return out;
}

std::size_t RecordingScanListener::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::vector<std::int64_t> RecordingScanListener::scan_ids() const {
  return collect(ListenerCall::Kind::ScanId, &ListenerCall::scan_id);
}

std::vector<db::KeywordResult> RecordingScanListener::results() const {
  return collect(ListenerCall::Kind::Result, &ListenerCall::result);
}

std::vector<std::vector<db::ReviewInsight>> RecordingScanListener::insights() const {
  return collect(ListenerCall::Kind::ReviewInsights, &ListenerCall::insights);
}

std::vector<std::vector<std::string>> RecordingScanListener::seed_keywords() const {
  return collect(ListenerCall::Kind::SeedKeywords, &ListenerCall::seeds);
}

std::vector<std::string> RecordingScanListener::messages_before_question(std::size_t n) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  std::size_t asked = 0;
  for (const auto& c : calls_) {
    // The counter moves only on cancel questions. For the calls emit a, question, emit b,
    // question, emit c, n = 2 gives a and b. With n = 0, or fewer than n questions, every message
    // is returned.
    if (c.kind == ListenerCall::Kind::CancelQuestion && ++asked == n) return out;
    if (c.kind == ListenerCall::Kind::Emit) out.push_back(c.emitted.message);
  }
  return out;
}

}  // namespace kavrel::test
