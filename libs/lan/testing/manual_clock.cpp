/*
 * Supplies a clock function that reads a stored millisecond count and tallies its readings.
 */
#include "libs/lan/testing/manual_clock.h"

namespace qiv::lan_testing {

LanMonotonicClock ManualClock::function() {
  return [this] {
    ++readings_;
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms_.load()));
  };
}

}  // namespace qiv::lan_testing
