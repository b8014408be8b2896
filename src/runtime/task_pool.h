// The process-wide task pool: window commands and background work run here.
// Work that waits on other work it started should use run_bounded (own threads) instead,
// so that a full pool can never wait on itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavrel::runtime {

class TaskPool {
 public:
  // Up to `threads` workers (at least 1). Workers start as work arrives, so a process that
  // never queues anything (most command-line runs) starts no threads.
  explicit TaskPool(std::size_t threads);
  // Runs what is already queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `fn` and returns the future of its result; an exception thrown by `fn` is
  // rethrown by future::get().
  template <class F>
  auto submit(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    std::packaged_task<R()> task(std::forward<F>(fn));
    auto future = task.get_future();
    enqueue(std::move_only_function<void()>(std::move(task)));
    return future;
  }

  // The most workers the pool runs at once.
  std::size_t size() const { return max_workers_; }

 private:
  void enqueue(std::move_only_function<void()> job);
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::size_t max_workers_ = 1;
  std::size_t idle_ = 0;  // workers waiting for a job
  std::vector<std::thread> workers_;
};

// Hardware threads, at least 4.
std::size_t default_pool_size();

// The process-wide pool (created on first use, sized default_pool_size(); it lives until
// the process exits).
TaskPool& task_pool();

// task_pool().submit(fn)
template <class F>
auto spawn(F&& fn) {
  return task_pool().submit(std::forward<F>(fn));
}

}  // namespace kavrel::runtime
