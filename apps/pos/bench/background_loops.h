// Load for the LAN benches: tasks repeated on threads of their own until the object is dropped.
// A heartbeat task waits a second between runs, as a counter's heartbeat does; a back-to-back
// task starts again as soon as it ends (a counter sending large plans one after the other).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qiv::bench {

class BackgroundLoops {
 public:
  BackgroundLoops() = default;
  BackgroundLoops(const BackgroundLoops&) = delete;
  BackgroundLoops& operator=(const BackgroundLoops&) = delete;
  ~BackgroundLoops() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void every_second(std::function<void()> task) {
    threads_.emplace_back([this, task = std::move(task)] {
      std::unique_lock lock(mutex_);
      while (!stopping_) {
        lock.unlock();
        task();
        lock.lock();
        stop_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
      }
    });
  }

  void back_to_back(std::function<void()> task) {
    threads_.emplace_back([this, task = std::move(task)] {
      while (!stopped()) task();
    });
  }

 private:
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qiv::bench
