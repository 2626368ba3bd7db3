#include "apps/pos/shell/idle_trim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qiv {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `done`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(IdleTrimTest, TrimsOnceAfterALongCommandWhenTheCommandsRestAndNeverForQuickOnes) {
  std::atomic<int> trims{0};
  IdleTrim idle(50ms, [&] { ++trims; });

  for (int i = 0; i < 5; ++i) {
    idle.begin();
    idle.end(1ms);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(trims, 0);

  idle.begin();
  idle.end(IdleTrim::kLongCommand);
  ASSERT_TRUE(eventually([&] { return trims == 1; }));
  // Nothing long since: rest alone trims no more.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(trims, 1);
}

TEST(IdleTrimTest, WaitsWhileACommandRunsAndUntilTheWholeIdleTimeHasPassedAfterTheLast) {
  std::atomic<int> trims{0};
  IdleTrim idle(300ms, [&] { ++trims; });

  // A long command ends while another still runs: the one running holds the trim off, however
  // long it runs.
  idle.begin();
  idle.begin();
  idle.end(IdleTrim::kLongCommand);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(trims, 0);
  const auto ended = std::chrono::steady_clock::now();
  idle.end(1ms);
  ASSERT_TRUE(eventually([&] { return trims == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - ended, 300ms);
}

}  // namespace
}  // namespace qiv
