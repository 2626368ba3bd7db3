// The long-lived background threads: outbox housekeeping, the cloud worker and the fiscal
// worker on a main or stand-alone PC, and the counter link's connection loop on a counter.
// Setup starts the first three; the counter link starts its own loop. Time, sleep and the
// passes come through WorkerHooks so that tests drive the loops on a fake clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "apps/pos/app_state.h"
#include "libs/core/common/app_error.h"
#include "libs/core/hub/lan_mode.h"
#include "libs/platform/result.h"

namespace qiv {

struct WorkerHooks {
  std::function<std::int64_t()> now_ms;                           // wall clock, epoch ms
  std::function<std::chrono::steady_clock::time_point()> steady;  // deadlines within a loop
  // Waits; answers false when the worker is to end (only a test's clock does that).
  std::function<bool(std::chrono::milliseconds)> sleep;
  std::function<Result<void, AppError>(DbState&)> housekeeping;
  std::function<bool(std::mutex&, DbState&, CloudClient&)> cloud_sync_pass;
  // Given the clock above, so that a test drives the pass's timers with its own.
  std::function<bool(std::mutex&, DbState&, FiscalGateway&, const std::function<std::int64_t()>&)> fiscal_queue_pass;
  std::function<void(std::mutex&, DbState&, CloudClient&, std::int64_t)> tax_rules_tick;
};

// The system clocks, a real sleep and the services' own passes.
WorkerHooks default_worker_hooks();

inline constexpr std::chrono::seconds kHousekeepingEvery{1800};
inline constexpr std::chrono::seconds kCloudIdleTick{1};
inline constexpr int kCloudIdleTicks = 30;
inline constexpr std::chrono::seconds kFiscalSleep{1};
inline constexpr std::chrono::milliseconds kCounterStep{50};
// How long the counter loop waits after a tick that threw instead of answering a delay.
inline constexpr std::int64_t kCounterRetryAfterFailureMs = 1000;

// Every 1,800 s, under the database mutex, a housekeeping run when a connection is open.
void outbox_housekeeping_loop(std::shared_ptr<AppState> state, const WorkerHooks& hooks);

// Ends at once without a cloud client. Otherwise: passes while they answer true, then up to
// 30 idle ticks of 1 s that end early on `cloud_wake` or a due transfer inbox refresh.
void cloud_worker_loop(std::shared_ptr<AppState> state, const WorkerHooks& hooks);

// Stores the gateway's resubmit-safe flag once, then: passes while they answer true, the tax
// rule book check when a cloud client exists, 1 s of sleep.
void fiscal_worker_loop(std::shared_ptr<AppState> state, std::shared_ptr<FiscalGateway> gateway,
                        const WorkerHooks& hooks);

// One step of the counter's connection loop, given the wall clock in epoch ms: answers the
// delay in milliseconds before the next step.
using CounterStep = std::function<std::int64_t(std::int64_t now_ms)>;

// Runs `step`, then waits out the answered delay (counted from the step's start) in 50 ms
// slices, ending the wait early on `wake` (lowered by the check); ends when `stop` is raised.
void counter_connection_loop(const CounterStep& step, std::atomic<bool>& stop, std::atomic<bool>& wake,
                             const WorkerHooks& hooks);

// Starts the detached thread "qiv-lan-counter" running counter_connection_loop; the thread
// keeps the step (and whatever it holds) and both flags until the loop ends. False (and an
// Error record) when the thread cannot start.
bool start_counter_thread(CounterStep step, std::shared_ptr<std::atomic<bool>> stop,
                        std::shared_ptr<std::atomic<bool>> wake);

}  // namespace qiv
