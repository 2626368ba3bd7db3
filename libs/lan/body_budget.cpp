#include "libs/lan/body_budget.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qiv {

namespace asio = boost::asio;

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = other.bytes_;
  }
  return *this;
}

void BodyBudget::Reservation::release() noexcept {
  if (budget_ != nullptr) std::exchange(budget_, nullptr)->release(bytes_);
}

asio::awaitable<std::optional<BodyBudget::Reservation>> BodyBudget::reserve(
    std::size_t bytes, std::chrono::steady_clock::time_point deadline) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    std::list<Waiter>::iterator waiter;
    {
      std::lock_guard lock(mutex_);
      if (used_ + bytes <= total_) {
        used_ += bytes;
        co_return Reservation(this, bytes);
      }
      waiter = waiters_.insert(waiters_.end(), Waiter{timer});
    }
    // A release cancels the wait (posted to this strand, so never before the wait begins);
    // the deadline ends it without an error.
    auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    {
      std::lock_guard lock(mutex_);
      waiters_.erase(waiter);
    }
    if (!ec) co_return std::nullopt;
  }
}

void BodyBudget::release(std::size_t bytes) noexcept {
  std::lock_guard lock(mutex_);
  used_ -= bytes;
  // Every waiter tries again: which of them fits depends on their sizes.
  for (const Waiter& w : waiters_) {
    try {
      asio::post(w.timer->get_executor(), [timer = w.timer] { timer->cancel(); });
    } catch (...) {
      // Out of memory for the wake-up: that waiter tries again at the next release, or gives
      // up at its deadline.
    }
  }
}

}  // namespace qiv
