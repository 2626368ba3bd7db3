// The command run time: an asynchronous pool for quick command tasks, a blocking pool for
// bodies that wait on disks, locks or the network, and the costly slots that bound how many
// CPU- and memory-heavy bodies (secret hashing) run at once. Submitting never blocks the
// caller; only the dispatcher takes a costly slot.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "apps/pos/shell/idle_trim.h"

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

// How many costly bodies run at once. A secret check at its highest accepted cost holds
// 256 MiB and several seconds of a core: two at once keep memory bounded and leave the other
// cores to everything else.
inline constexpr std::ptrdiff_t kCostlyAtOnce = 2;
using CostlySlots = std::counting_semaphore<kCostlyAtOnce>;

// Holds one costly slot for its lifetime, waiting for one to be free first.
class CostlySlot {
 public:
  explicit CostlySlot(CostlySlots& slots) : slots_(slots) { slots_.acquire(); }
  ~CostlySlot() { slots_.release(); }
  CostlySlot(const CostlySlot&) = delete;
  CostlySlot& operator=(const CostlySlot&) = delete;

 private:
  CostlySlots& slots_;
};

struct TaskRuntime {
  // Every dispatched command counts as activity. Declared first: it outlives the pools, whose
  // tasks still tell it of their end while the pools stop.
  IdleTrim idle_trim;
  ThreadPool async_pool{4, 4};
  ThreadPool blocking_pool{2, 64};
  CostlySlots costly_slots{kCostlyAtOnce};
};

}  // namespace qiv
