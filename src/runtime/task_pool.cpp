#include "runtime/task_pool.h"

#include <algorithm>
#include <system_error>

namespace kavrel::runtime {

TaskPool::TaskPool(std::size_t threads) : max_workers_(std::max<std::size_t>(threads, 1)) {
  workers_.reserve(max_workers_);
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& w : workers_) w.join();
}

void TaskPool::enqueue(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    // A new worker only when every started one is busy: jobs never wait while the pool
    // still has room, and a quiet pool keeps few threads.
    if (queue_.size() > idle_ && workers_.size() < max_workers_) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // The workers already running take the job; with none, nothing ever would.
        if (workers_.empty()) {
          queue_.pop_back();
          throw;
        }
      }
    }
  }
  ready_.notify_one();
}

void TaskPool::work() {
  while (true) {
    std::move_only_function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopping, and everything queued has run
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // packaged_task keeps a job's exception for its future; nothing escapes here.
    job();
  }
}

std::size_t default_pool_size() {
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 4);
}

TaskPool& task_pool() {
  // Never destroyed: joining at exit could wait on a job that blocks forever, and workers
  // must not outlive the state they use.
  static TaskPool* pool = new TaskPool(default_pool_size());
  return *pool;
}

}  // namespace kavrel::runtime
