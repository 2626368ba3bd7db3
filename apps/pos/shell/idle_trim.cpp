/*
 * A worker thread sleeps on one condition variable until a long command has made a trim due and
 * none is running, then waits out the idle time and trims. begin, end and the destructor change
 * the shared state under the mutex and wake it.
 */
#include "apps/pos/shell/idle_trim.h"

#include <malloc.h>
#include <pthread.h>

#include <utility>

namespace qiv {

IdleTrim::IdleTrim(std::chrono::milliseconds idle, std::function<void()> trim)
    : idle_(idle),
      trim_(trim ? std::move(trim) : std::function<void()>([] { ::malloc_trim(0); })),
      thread_([this] { run(); }) {}

IdleTrim::~IdleTrim() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void IdleTrim::begin() {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  changed_.notify_all();
}

void IdleTrim::end(Clock::duration ran) {
  {
    std::lock_guard lock(mutex_);
    --running_;
    last_end_ = Clock::now();
    if (ran >= kLongCommand) due_ = true;
  }
  changed_.notify_all();
}

void IdleTrim::run() {
  pthread_setname_np(pthread_self(), "qiv-idle-trim");
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (due_ && running_ == 0); });
    if (stopping_) return;
    // The rest must last the whole idle time after the last command's end: a command that
    // starts or ends meanwhile begins the wait again.
    const Clock::time_point rest_from = last_end_;
    // With 500 ms of idle time, a long command ending at 0 and a quick one ending at 300 put the
    // trim at 800. Comparing last_end_ catches a command that began and ended between two
    // wake-ups.
    const bool stirred = changed_.wait_until(lock, rest_from + idle_, [&] {
      return stopping_ || running_ > 0 || last_end_ != rest_from;
    });
    if (stirred) continue;
    // Cleared before the lock is released, so a long command that ends during the trim makes
    // another one due.
    due_ = false;
    // Commands take this mutex in begin and end and would otherwise wait for the whole trim.
    lock.unlock();
    trim_();
    lock.lock();
  }
}

}  // namespace qiv
