#include "libs/lan/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qiv {
namespace {

// The server drops the queued hub calls before it closes their connections and only then stops
// the pool: a call that ends in that gap must not start one whose client is already gone.
TEST(BlockingPool, AJobQueuedBehindARunningOneNeverStartsOnceTheQueueIsDropped) {
  BlockingPool pool(1, "pool-test");
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool release = false;
  std::atomic<int> later_runs{0};
  std::atomic<int> after_drop_runs{0};

  pool.submit([&] {
    std::unique_lock lock(m);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  pool.submit([&] { ++later_runs; });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started; });
  }
  pool.drop_queued();
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();

  // The pool still works for what comes after the drop.
  std::mutex done_m;
  std::condition_variable done_cv;
  bool done = false;
  pool.submit([&] {
    ++after_drop_runs;
    std::lock_guard lock(done_m);
    done = true;
    done_cv.notify_all();
  });
  {
    std::unique_lock lock(done_m);
    done_cv.wait(lock, [&] { return done; });
  }
  pool.stop();
  EXPECT_EQ(later_runs.load(), 0);
  EXPECT_EQ(after_drop_runs.load(), 1);
}

}  // namespace
}  // namespace qiv
