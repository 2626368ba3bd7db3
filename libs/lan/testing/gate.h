// A gate that threads wait at until a test opens it: hub calls held inside the hub, a batch
// held before it commits. It counts the threads waiting, so a test can wait until the calls
// it expects are all inside. Every wait has a generous deadlock bound, never a timing. Test
// support; thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qiv::lan_testing {

class Gate {
 public:
  void open();
  // Waits until the gate is open; false if the bound passed first.
  bool pass(std::chrono::milliseconds bound = std::chrono::seconds(60));
  // Waits until `count` threads have come to the gate (waiting or gone through).
  bool wait_for_arrivals(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(60));

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::size_t arrivals_ = 0;
};

}  // namespace qiv::lan_testing
