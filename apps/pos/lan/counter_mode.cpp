/*
 * Moves the PC between stand-alone, counter and unpaired by replacing the shared LAN mode. Start
 * and pairing both build a link from a configuration and then hand it to a loop thread, which
 * shares the link and the stop and wake flags with the mode. Unpairing stops that loop before it
 * removes the stored configuration. An address change works on the link itself and then wakes the
 * loop.
 */
#include "apps/pos/lan/counter_mode.h"

#include <utility>

#include "apps/pos/workers.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/log.h"
#include "libs/core/counter/file.h"
#include "libs/core/counter/loop.h"
#include "libs/core/counter/store_data.h"
#include "libs/core/store/machine_id.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

// Answered in two cases: this PC runs as a main PC, or its database already holds store data.
AppError has_store() {
  return {"LAN_HAS_STORE", "This PC already has a pharmacy's data. Only a new PC can become a counter."};
}
AppError already_paired() { return {"LAN_ALREADY_PAIRED", "This PC is already a counter."}; }
AppError not_a_counter() { return {"LAN_NOT_A_COUNTER", "This PC is not a counter."}; }

}  // namespace

Result<std::shared_ptr<CounterLink>, AppError> build_counter_link(AppState& state, const CounterConfig& config,
                                                                  LanClientOptions options) {
  auto opened = open_counter_link(config, build::kVersion, std::move(options));
  if (!opened.ok()) return err(std::move(opened).error());
  // The callback holds the database cell itself, not the AppState reference, so the cell stays
  // alive for as long as the link can save. Since it locks the database mutex, nothing may make
  // the link save while holding that mutex.
  std::shared_ptr<DbCell> db = state.db;
  return set_pairing_store(std::move(opened).value(), [db](const CounterConfig& changed) -> Result<void, AppError> {
    std::lock_guard lock(db->mutex);
    return save_counter_config(db->state, changed);
  });
}

LanCounter start_counter_loop(std::shared_ptr<CounterLink> link) {
  LanCounter counter{std::move(link)};
  // The step owns a share of the link, so the thread can finish a tick even after the mode that
  // held the link has been replaced. The tick's duration is turned into a plain count of
  // milliseconds: 2 s becomes 2000.
  CounterStep step = [link = counter.link](std::int64_t now) -> std::int64_t {
    return std::chrono::milliseconds(counter_link_tick(*link, now)).count();
  };
  start_counter_thread(std::move(step), counter.stop, counter.wake);
  return counter;
}

bool start_counter_mode_at_boot(AppState& state) {
  // The lambda is called on the spot so that the lock ends with the load and is not held while the
  // link is built.
  Result<std::optional<CounterConfig>, AppError> loaded = [&] {
    std::lock_guard lock(state.db->mutex);
    return load_counter_config(state.db->state);
  }();
  // Only a successful load that finds nothing means stand-alone. A load that fails goes on as an
  // error and ends in LanUnpaired, so a damaged pairing does not pass for a new PC.
  if (loaded.ok() && !loaded.value()) return false;
  Result<std::shared_ptr<CounterLink>, AppError> link =
      loaded.ok() ? build_counter_link(state, *loaded.value()) : err(std::move(loaded).error());
  LanMode mode;
  if (link.ok()) {
    mode = start_counter_loop(std::move(link).value());
  } else {
    log_error(log_target::kLan, "this counter's pairing cannot be used: " + link.error().message);
    mode = LanUnpaired{link.error().message};
  }
  LanMode replaced = replace_lan_mode(*state.lan, std::move(mode));
  return true;
}

Result<CounterStatus, AppError> pair_with_main(AppState& state, std::string_view address, std::string_view cert_sha256,
                                               std::string_view code, std::string_view device_name,
                                               LanClientOptions options) {
  {
    // A first check, so that a PC that cannot pair fails before any network traffic. Stand-alone
    // and unpaired modes pass.
    std::lock_guard lock(state.lan->mutex);
    if (std::holds_alternative<LanMain>(state.lan->mode)) return err(has_store());
    if (std::holds_alternative<LanCounter>(state.lan->mode)) return err(already_paired());
  }
  std::string machine;
  {
    std::lock_guard lock(state.db->mutex);
    if (has_store_data(state.db->state)) return err(has_store());
    machine = machine_code(state.db->state.machine_identity);
  }
  // The options are passed on without a move here because the link built below needs them too.
  auto paired = pair_request(address, cert_sha256, code, device_name, machine, build::kVersion, now_ms(), options);
  if (!paired.ok()) return err(std::move(paired).error());
  const CounterConfig config = std::move(paired).value();
  auto built = build_counter_link(state, config, std::move(options));
  if (!built.ok()) return err(std::move(built).error());
  std::shared_ptr<CounterLink> link = std::move(built).value();
  // Its outcome shows in the status answered below; the loop keeps trying after a failure.
  (void)hello_main(*link);

  // Declared before the locked block so that the old mode is destroyed when the function ends,
  // after both mutexes are released.
  LanMode replaced;
  CounterStatus status;
  {
    std::lock_guard lock(state.lan->mutex);
    // Another pairing may have finished while this one talked to the main PC.
    if (std::holds_alternative<LanCounter>(state.lan->mode)) return err(already_paired());
    {
      std::lock_guard db_lock(state.db->mutex);
      // Saved before the loop starts: a failed save returns with no thread running and the mode
      // unchanged.
      auto saved = save_counter_config(state.db->state, config);
      if (!saved.ok()) return err(std::move(saved).error());
    }
    log_info(log_target::kLan, "paired with the main PC at " + config.main_address + " as " + config.device_name);
    LanCounter counter = start_counter_loop(link);
    status = counter_status(*link);
    replaced = std::exchange(state.lan->mode, LanMode(std::move(counter)));
  }
  return status;
}

Result<void, AppError> unpair_counter(AppState& state) {
  std::lock_guard lock(state.lan->mutex);
  LanMode& mode = state.lan->mode;
  if (!std::holds_alternative<LanCounter>(mode) && !std::holds_alternative<LanUnpaired>(mode)) {
    return err(not_a_counter());
  }
  // An unpaired counter has no link or loop, so only its stored configuration has to go. For a
  // paired one the flag is set before the link is stopped, so a loop coming back from the link
  // already finds it.
  if (auto* counter = std::get_if<LanCounter>(&mode)) {
    counter->stop->store(true);
    stop_counter_link(*counter->link);
  }
  {
    std::lock_guard db_lock(state.db->mutex);
    auto removed = remove_counter_config(state.db->state);
    if (!removed.ok()) return err(std::move(removed).error());
  }
  // Changed only once the stored pairing is gone. Otherwise this run would be stand-alone while
  // the next start read the pairing back and became a counter again.
  mode = LanSingle{};
  log_info(log_target::kLan, "this PC is no longer a counter");
  return {};
}

Result<CounterStatus, AppError> move_main_address(AppState& state, std::string_view address) {
  std::shared_ptr<CounterLink> link;
  {
    std::lock_guard lock(state.lan->mutex);
    const auto* counter = std::get_if<LanCounter>(&state.lan->mode);
    if (!counter) return err(not_a_counter());
    // The shared pointer is copied out so that the link outlives the lock, even if the PC is
    // unpaired during the move.
    link = counter->link;
  }
  auto moved = move_link_to(*link, address);
  if (!moved.ok()) return err(std::move(moved).error());
  {
    // The mode is looked up again because it may have changed while no lock was held. If the PC is
    // no longer a counter there is no loop to wake, and the status still comes from the link held
    // here.
    std::lock_guard lock(state.lan->mutex);
    // The loop tries the new address at once rather than after its back-off.
    if (auto* counter = std::get_if<LanCounter>(&state.lan->mode)) counter->wake->store(true);
  }
  return counter_status(*link);
}

}  // namespace qiv
