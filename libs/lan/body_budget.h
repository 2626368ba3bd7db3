// BodyBudget: the request-body memory the LAN server may hold across all its connections. A
// request reserves its body's size before reading it; one that does not fit waits, reading
// nothing, until other bodies are released or its deadline passes. It is never refused for
// the budget alone: a close mid-body would end a counter's batch as an unknown outcome, while
// a short wait costs nothing. Used by the server's connection tasks from their strands.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qiv {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t total) : total_(total) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Holds its bytes of the budget until dropped.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    Reservation(Reservation&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }

   private:
    void release() noexcept;
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // Waits on the calling coroutine's executor until `bytes` fit, or answers none once
  // `deadline` has passed. The executor must be a strand (or one thread): wake-ups are posted
  // to it.
  boost::asio::awaitable<std::optional<Reservation>> reserve(std::size_t bytes,
                                                             std::chrono::steady_clock::time_point deadline);

 private:
  struct Waiter {
    std::shared_ptr<boost::asio::steady_timer> timer;
  };

  void release(std::size_t bytes) noexcept;

  const std::size_t total_;
  std::mutex mutex_;
  std::size_t used_ = 0;       // under mutex_
  std::list<Waiter> waiters_;  // under mutex_
};

}  // namespace qiv
