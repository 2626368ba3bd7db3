/*
 * Counts open connections under one mutex and hands out move-only permits whose destruction or
 * replacement returns the place and wakes one waiter.
 */
#include "libs/lan/client/connection_limiter.h"

#include <algorithm>

namespace qiv {

ConnectionPermit& ConnectionPermit::operator=(ConnectionPermit&& other) noexcept {
  if (this != &other) {
    if (limiter_) limiter_->release();
    limiter_ = std::move(other.limiter_);
  }
  return *this;
}

ConnectionPermit::~ConnectionPermit() {
  if (limiter_) limiter_->release();
}

// The predicate is checked before the deadline, so a deadline already past still yields a place
// when one is free.
std::optional<ConnectionPermit> ConnectionLimiter::acquire(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_until(lock, deadline, [&] { return in_use_ < limit_; })) return std::nullopt;
  ++in_use_;
  most_in_use_ = std::max(most_in_use_, in_use_);
  // The permit shares ownership, so the limiter outlives every place taken from it.
  return ConnectionPermit(shared_from_this());
}

std::size_t ConnectionLimiter::most_in_use() const {
  std::lock_guard lock(mutex_);
  return most_in_use_;
}

std::size_t ConnectionLimiter::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

void ConnectionLimiter::release() {
  {
    std::lock_guard lock(mutex_);
    --in_use_;
  }
  freed_.notify_one();
}

}  // namespace qiv
