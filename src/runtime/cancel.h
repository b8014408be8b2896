// Cancellation: a flag that long jobs check, shared by every copy of the token.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kavrel::runtime {

class CancelToken {
 public:
  CancelToken();

  // Sets the flag (idempotent) and wakes every wait_for on this token.
  void cancel() const;
  bool is_cancelled() const;

  // Blocks for up to `timeout` or until cancelled, whichever comes first; true when
  // cancelled. Used by the real Sleeper; tests go through a fake Sleeper instead.
  bool wait_for(std::chrono::nanoseconds timeout) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The cancellation that the work on this thread belongs to (the user's stop of a scan, say),
// so that code far below the caller (an HTTP transfer, a wait between retries) can end early
// without every call in between passing a token. A check must be cheap and safe to call from
// any thread; it is asked often.
using CancelCheck = std::function<bool()>;

// Makes `check` the current thread's cancellation until the scope ends, then restores the
// one before. Threads that take over part of the work take the check over too (run_bounded
// does it for its jobs).
class CancelScope {
 public:
  explicit CancelScope(CancelCheck check);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  CancelCheck previous_;
};

// The current thread's cancellation check; empty when the thread's work can't be cancelled.
const CancelCheck& current_cancel_check();
// Whether the current thread's work has been cancelled (false without a check).
bool current_work_cancelled();

}  // namespace kavrel::runtime
