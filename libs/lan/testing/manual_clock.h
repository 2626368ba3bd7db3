// A monotonic clock that moves only when a test moves it, for the LAN server's pairing limiter
// and once-a-minute warnings. It counts its readings, so a test can wait for the server to
// have looked at it again (each failed accept reads it once). Test support; thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

#include "libs/lan/lan_server.h"

namespace qiv::lan_testing {

class ManualClock {
 public:
  // Reads this clock; valid while the clock lives.
  LanMonotonicClock function();
  void advance(std::chrono::milliseconds by) { now_ms_ += by.count(); }
  std::size_t readings() const { return readings_.load(); }

 private:
  std::atomic<std::int64_t> now_ms_{1'000'000};
  std::atomic<std::size_t> readings_{0};
};

}  // namespace qiv::lan_testing
