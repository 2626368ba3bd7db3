// PairAttemptLimiter: at most five pairing requests from one peer address in any 60 seconds,
// counted whatever happens to them afterwards (a right code, a wrong one, a body that does not
// decode), so that nobody on the shop's network can try the six-digit codes quickly. Refused
// requests are not recorded and never prolong the wait. The table lives and dies with its
// server; the server's handlers call it from any thread.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

class PairAttemptLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // Records an attempt from `peer` (an IP address without port) at `now` and allows it, or
  // refuses when five attempts less than 60 whole seconds old are on record for it. Forgets
  // every address's older attempts first.
  bool allow(std::string_view peer, Clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>, std::less<>> attempts_;  // oldest first
};

}  // namespace qiv
