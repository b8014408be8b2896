// Cancellation: a flag that long jobs check, shared by every copy of the token.
#pragma once

#include <chrono>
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

}  // namespace kavrel::runtime
