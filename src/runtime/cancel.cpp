/*
 * Keeps a cancelled flag with a mutex and condition variable that a token's copies share, and
 * apart from it a per-thread check that scopes install and restore. Cancelling a token wakes its
 * waiters at once; the per-thread check wakes nobody and has to be polled.
 */
#include "runtime/cancel.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace kavrel::runtime {

struct CancelToken::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  {
    // Set under the mutex so that a waiter can't miss it between testing the flag and going to
    // sleep.
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
}

bool CancelToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancelToken::wait_for(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // wait_until on the steady clock: wait_for with a huge duration can overflow.
  const auto now = std::chrono::steady_clock::now();
  // The room left on the clock: with now at 10 s, a timeout of nanoseconds::max() is more than max
  // - 10 s, so the deadline becomes max instead of overflowing.
  const auto limit = std::chrono::steady_clock::time_point::max() - now;
  const auto deadline =
      timeout >= limit ? std::chrono::steady_clock::time_point::max() : now + timeout;
  return state_->changed.wait_until(lock, deadline, [this] { return state_->cancelled; });
}

namespace {
thread_local CancelCheck current_check;
}  // namespace

CancelScope::CancelScope(CancelCheck check) : previous_(std::move(current_check)) {
  current_check = std::move(check);
}

// Scopes must end in reverse order on the thread that made them, or the wrong check is put back.
CancelScope::~CancelScope() { current_check = std::move(previous_); }

const CancelCheck& current_cancel_check() { return current_check; }

bool current_work_cancelled() { return current_check && current_check(); }

}  // namespace kavrel::runtime
