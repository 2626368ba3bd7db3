// A cap on the connections to the main PC that a process holds open at once, shared by every
// LAN client made with the same options (an agent left behind by a reset and the old client of
// a move count until their requests end). The main PC closes the connections of one counter
// beyond its own cap for each counter, so the counter stays well below that. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace qiv {

class ConnectionLimiter;

// One connection's place under the cap, given back when dropped.
class ConnectionPermit {
 public:
  ConnectionPermit() = default;
  explicit ConnectionPermit(std::shared_ptr<ConnectionLimiter> limiter) : limiter_(std::move(limiter)) {}
  ConnectionPermit(ConnectionPermit&&) noexcept = default;
  ConnectionPermit& operator=(ConnectionPermit&& other) noexcept;
  ConnectionPermit(const ConnectionPermit&) = delete;
  ConnectionPermit& operator=(const ConnectionPermit&) = delete;
  ~ConnectionPermit();

 private:
  std::shared_ptr<ConnectionLimiter> limiter_;
};

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  explicit ConnectionLimiter(std::size_t limit) : limit_(limit) {}

  // A place, waiting for one until `deadline`; none when the deadline passed first.
  std::optional<ConnectionPermit> acquire(std::chrono::steady_clock::time_point deadline);
  std::size_t in_use() const;
  // The most places held at once since the limiter was made.
  std::size_t most_in_use() const;

 private:
  friend class ConnectionPermit;
  void release();

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t in_use_ = 0;       // under mutex_
  std::size_t most_in_use_ = 0;  // under mutex_
};

}  // namespace qiv
