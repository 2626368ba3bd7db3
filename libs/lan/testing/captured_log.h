// The LAN server's log lines kept in memory, "WARN message" and so on, for tests to read and
// wait for. Test support; thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "libs/lan/lan_server.h"

namespace qiv::lan_testing {

class CapturedLog {
 public:
  // A sink writing here; valid while the log lives.
  LanLogSink sink();
  std::vector<std::string> lines() const;
  // Waits until at least `count` lines are in (a deadlock bound, not a timing); false if not.
  bool wait_for(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(60)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace qiv::lan_testing
