#include "libs/lan/blocking_pool.h"

#include "libs/lan/thread_name.h"

namespace qiv {

BlockingPool::BlockingPool(std::size_t threads, const char* name) {
  threads_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      name_thread(threads_.emplace_back([this] { work(); }), name);
    }
  } catch (...) {
    stop();
    throw;
  }
}

BlockingPool::~BlockingPool() { stop(); }

void BlockingPool::push(std::unique_ptr<Task> task) {
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(task));
      queued = true;
    }
  }
  // Otherwise the job is dropped here, outside the lock: destroying it may run its handler's
  // clean-up.
  if (queued) ready_.notify_one();
}

void BlockingPool::work() {
  for (;;) {
    std::unique_ptr<Task> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task->run();
  }
}

void BlockingPool::drop_queued() {
  std::deque<std::unique_ptr<Task>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
  // Destroyed here, outside the lock, for the same reason as in push.
}

void BlockingPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  drop_queued();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

}  // namespace qiv
