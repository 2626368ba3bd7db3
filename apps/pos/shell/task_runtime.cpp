#include "apps/pos/shell/task_runtime.h"

#include <system_error>

#include "libs/core/common/log.h"

namespace qiv {

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads)
    : max_threads_(max_threads) {
  for (std::size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { worker(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
  bool no_new_thread = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Blocking bodies may wait a long time: grow rather than queue behind them.
    if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { worker(); });
      } catch (const std::system_error&) {
        // The job is queued all the same and runs when a worker is free.
        no_new_thread = true;
      }
    }
  }
  ready_.notify_one();
  if (no_new_thread) log_warn(log_target::kApp, "no new thread for a task; it waits for a free one");
}

void ThreadPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping and drained
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace qiv
