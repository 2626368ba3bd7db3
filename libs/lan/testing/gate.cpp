/*
 * Holds threads on a flag that, once set, stays set, and counts arrivals without ever lowering the
 * count.
 */
#include "libs/lan/testing/gate.h"

namespace qiv::lan_testing {

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

bool Gate::pass(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  ++arrivals_;
  // Gate waiters and arrival waiters share this condition variable, so waking just one could wake
  // the wrong kind.
  changed_.notify_all();
  return changed_.wait_for(lock, bound, [this] { return open_; });
}

bool Gate::wait_for_arrivals(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return arrivals_ >= count; });
}

}  // namespace qiv::lan_testing
