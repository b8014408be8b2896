#include "runtime/task_pool.h"

#include <algorithm>

namespace kavrel::runtime {

TaskPool::TaskPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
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
  }
  ready_.notify_one();
}

void TaskPool::work() {
  while (true) {
    std::move_only_function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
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
