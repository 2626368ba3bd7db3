/*
 * Runs background work as loops that alternate guarded passes with sleeps, taking clocks and waits
 * from the WorkerHooks they are given. The housekeeping, cloud and fiscal loops share the database
 * cell in AppState: housekeeping runs with its mutex held, while the sync, fiscal and tax passes
 * receive the mutex unlocked. An exception from a pass is logged and becomes a fallback value,
 * which the loop reads as "no more work" or as a retry delay. A loop ends when sleep answers
 * false, and the counter loop also on its stop flag.
 */
#include "apps/pos/workers.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "libs/core/backup/service.h"
#include "libs/core/cloud/sync.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/queue.h"
#include "libs/core/fiscal/tax_rules.h"

namespace qiv {
namespace {

// A pass that throws must not end its worker: a dead worker would silently stop backups,
// sync or reporting. The failure is logged under the pass's target and `fallback` answered.
template <class Fn, class T>
T run_guarded(std::string_view target, std::string_view what, T fallback, Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    log_error(target, std::string(what) + " failed: " + e.what());
  } catch (...) {
    log_error(target, std::string(what) + " failed: unknown error");
  }
  return fallback;
}

template <class Fn>
void run_guarded_void(std::string_view target, std::string_view what, Fn&& fn) {
  // run_guarded has to return a value, so a void call is wrapped to yield false; success and
  // failure look the same to the caller.
  run_guarded(target, what, false, [&] {
    fn();
    return false;
  });
}

}  // namespace

WorkerHooks default_worker_hooks() {
  WorkerHooks h;
  h.now_ms = [] { return qiv::now_ms(); };
  h.steady = [] { return std::chrono::steady_clock::now(); };
  h.sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
    // With these hooks no sleep ends a loop: the counter loop leaves through `stop`, the others
    // keep running once past their start checks.
    return true;
  };
  h.housekeeping = [](DbState& db) { return qiv::housekeeping(db); };
  h.cloud_sync_pass = [](std::mutex& m, DbState& db, CloudClient& c) {
    return qiv::cloud_sync_pass(m, db, c);
  };
  h.fiscal_queue_pass = [](std::mutex& m, DbState& db, FiscalGateway& g, const std::function<std::int64_t()>& now) {
    return qiv::fiscal_queue_pass(m, db, g, now);
  };
  h.tax_rules_tick = [](std::mutex& m, DbState& db, CloudClient& c, std::int64_t now) {
    qiv::tax_rules_tick(m, db, c, now);
  };
  return h;
}

void outbox_housekeeping_loop(std::shared_ptr<AppState> state, const WorkerHooks& hooks) {
  DbCell& db = *state->db;
  for (;;) {
    if (!hooks.sleep(kHousekeepingEvery)) return;
    // Locked only after the sleep, so the half-hour wait does not hold up other users of the
    // database; `continue` releases it too.
    std::lock_guard lock(db.mutex);
    if (!db.state.connection) continue;
    run_guarded_void(log_target::kBackup, "housekeeping", [&] {
      // The backup service logs its own failures; the worker discards the error.
      (void)hooks.housekeeping(db.state);
    });
  }
}

void cloud_worker_loop(std::shared_ptr<AppState> state, const WorkerHooks& hooks) {
  if (!state->cloud) return;
  DbCell& db = *state->db;
  CloudClient& cloud = *state->cloud;
  auto pass = [&] {
    // The false fallback sends a throwing pass into the idle wait instead of repeating it at once.
    return run_guarded(log_target::kCloud, "cloud sync pass", false,
                       [&] { return hooks.cloud_sync_pass(db.mutex, db.state, cloud); });
  };
  for (;;) {
    while (pass()) {
    }
    for (int tick = 0; tick < kCloudIdleTicks; ++tick) {
      if (!hooks.sleep(kCloudIdleTick)) return;
      // The exchange consumes the wake. One raised during a pass stays set and is seen here after
      // the first 1 s tick.
      if (state->cloud_wake->exchange(false)) break;
      std::lock_guard lock(db.mutex);
      if (db.state.transfers_watched && hooks.now_ms() >= db.state.transfer_inbox_refresh_at) {
        break;
      }
    }
  }
}

void fiscal_worker_loop(std::shared_ptr<AppState> state, std::shared_ptr<FiscalGateway> gateway,
                        const WorkerHooks& hooks) {
  DbCell& db = *state->db;
  {
    std::lock_guard lock(db.mutex);
    db.state.fiscal_resubmit_safe = gateway->resubmit_is_safe();
  }
  auto pass = [&] {
    return run_guarded(log_target::kFiscal, "fiscal queue pass", false,
                       [&] { return hooks.fiscal_queue_pass(db.mutex, db.state, *gateway, hooks.now_ms); });
  };
  for (;;) {
    // The tax check waits until the queue pass answers false or throws.
    while (pass()) {
    }
    if (state->cloud) {
      run_guarded_void(log_target::kFiscal, "tax rules check", [&] {
        hooks.tax_rules_tick(db.mutex, db.state, *state->cloud, hooks.now_ms());
      });
    }
    if (!hooks.sleep(kFiscalSleep)) return;
  }
}

void counter_connection_loop(const CounterStep& step, std::atomic<bool>& stop, std::atomic<bool>& wake,
                             const WorkerHooks& hooks) {
  while (!stop.load()) {
    auto started = hooks.steady();
    std::int64_t delay = run_guarded(log_target::kLan, "counter link tick", kCounterRetryAfterFailureMs,
                                     [&] { return step(hooks.now_ms()); });
    // A step that took 200 ms and answered 1000 leaves about 800 ms to wait; one that outlasted
    // its delay is followed by the next step at once.
    auto deadline = started + std::chrono::milliseconds(delay);
    // The order matters: `wake` is lowered only while time remains, so one raised during an
    // overlong step survives to cut the next wait short.
    while (hooks.steady() < deadline && !stop.load() && !wake.exchange(false)) {
      if (!hooks.sleep(kCounterStep)) return;
    }
  }
}

bool start_counter_thread(CounterStep step, std::shared_ptr<std::atomic<bool>> stop,
                        std::shared_ptr<std::atomic<bool>> wake) {
  try {
    std::thread thread([step = std::move(step), stop = std::move(stop), wake = std::move(wake)] {
      pthread_setname_np(pthread_self(), "qiv-lan-counter");
      counter_connection_loop(step, *stop, *wake, default_worker_hooks());
    });
    // Named from here too, so that the name shows as soon as the start returns.
    pthread_setname_np(thread.native_handle(), "qiv-lan-counter");
    // Detaching comes last because native_handle no longer refers to the thread afterwards.
    thread.detach();
    return true;
  } catch (const std::system_error& e) {
    log_error(log_target::kLan, std::string("could not start the connection loop: ") + e.what());
    return false;
  }
}

}  // namespace qiv
