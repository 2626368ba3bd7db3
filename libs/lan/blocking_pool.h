// BlockingPool: a fixed set of named threads that run jobs allowed to block (the LAN server's
// hub calls, which wait on the database mutex), so that the server's workers never do. Jobs
// run in the order given; when every thread is busy they queue. Stopping drops the jobs not yet
// started and waits for those running. Jobs are move-only, so they may carry completion
// handlers; a job must not throw. The LAN server owns one; any thread may submit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qiv {

class BlockingPool {
 public:
  // Starts `threads` threads named `name`; throws std::system_error when one cannot be made
  // (those already made are stopped first).
  BlockingPool(std::size_t threads, const char* name);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  template <class F>
  void submit(F job) {
    push(std::make_unique<Job<F>>(std::move(job)));
  }

  // Drops the jobs queued so far (destroying them on the calling thread); running jobs go on,
  // and a thread that finishes one finds nothing of what was queued before the call.
  void drop_queued();

  // Drops the queued jobs, waits for the running ones and joins every thread. Jobs submitted
  // afterwards are dropped at once.
  void stop();

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Job final : Task {
    explicit Job(F f) : f(std::move(f)) {}
    void run() override { f(); }
    F f;
  };

  void push(std::unique_ptr<Task> task);
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Task>> queue_;  // under mutex_
  bool stopping_ = false;                    // under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace qiv
