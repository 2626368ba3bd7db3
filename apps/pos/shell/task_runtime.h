// The command run time: an asynchronous pool for quick command tasks and a blocking pool for
// bodies that wait on disks, locks or the network. Submitting never blocks the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qiv {

class ThreadPool {
 public:
  ThreadPool(std::size_t min_threads, std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

struct TaskRuntime {
  ThreadPool async_pool{4, 4};
  ThreadPool blocking_pool{2, 64};
};

}  // namespace qiv
