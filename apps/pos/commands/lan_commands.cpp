/*
 * Builds the LAN commands in two stages: a prepare function reads the arguments and captures what
 * the work needs, and the body it returns runs later and shapes the answer as JSON. A bad argument
 * is therefore refused before any body exists, while mode, database and network failures come out
 * of the body. The pairing-code and counters-seen bodies first check the mode under the LAN mutex,
 * release it, and only then lock the database. Commands that pair with, follow or leave a main PC
 * hand the whole state to the counter-mode calls and pass their errors on.
 */
#include "apps/pos/commands/lan_commands.h"

#include <memory>
#include <string>
#include <utility>

#include "apps/pos/lan/counter_mode.h"
#include "apps/pos/lan/start_hub.h"
#include "libs/core/common/lan_error.h"
#include "libs/core/hub/handler.h"
#include "libs/core/hub/pairing.h"
#include "libs/lan/discovery/main_pc_browse.h"
#include "libs/lan/hub_certificate.h"
#include "libs/lan/wire.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

// There is no ORDER BY, so the rows come as the database scans the table, and list_counters_seen
// keeps that order.
constexpr std::string_view kCountersSeenSql = "SELECT device_id, last_seen_at, last_address FROM device_credentials";

// The running hub's handler, or why this PC cannot hand out a pairing code.
Result<std::shared_ptr<HubHandler>, AppError> serving_hub(LanState& lan) {
  // The lock covers only the look at the mode. The shared_ptr that is returned keeps the handler
  // alive after the lock is gone, so a caller can go on to the database without holding the LAN
  // mutex.
  std::lock_guard lock(lan.mutex);
  if (std::holds_alternative<LanCounter>(lan.mode) || std::holds_alternative<LanUnpaired>(lan.mode)) {
    return err(AppError::main_pc_only());
  }
  // A stand-alone PC also gets this far: get_if gives null for it, and it ends in the same error
  // as a main PC without a hub.
  const auto* main = std::get_if<LanMain>(&lan.mode);
  if (main && main->hub) return main->hub->handler();
  // A main PC whose stored error is "port in use" answers "This PC cannot serve counters now: port
  // in use"; a stand-alone PC, or a main PC with no stored error, answers "not started".
  const std::string why = main && main->error ? *main->error : "not started";
  return err(app_error_from_lan(lan_error("LAN_NOT_LISTENING", "This PC cannot serve counters now: " + why)));
}

}  // namespace

Result<PairingCode, AppError> issue_pairing_code(AppState& state) {
  // The role is checked before the database, so a counter hears MAIN_PC_ONLY even when its
  // database is closed.
  auto hub = serving_hub(*state.lan);
  if (!hub.ok()) return err(std::move(hub).error());
  std::int64_t counters_used = 0;
  {
    // The inner scope drops the database mutex before the hub's pairing slot is touched below;
    // widening it would hold both at once.
    std::lock_guard lock(state.db->mutex);
    auto counted = count_counters(state.db->state);
    if (!counted.ok()) return err(std::move(counted).error());
    counters_used = counted.value();
  }
  auto code = random_pairing_code(kSystemRandom);
  if (!code.ok()) return err(std::move(code).error());
  // This comes after the steps that can return an error, so a failed count or a failed random draw
  // leaves an earlier open code as it was. The code is still needed on the next line, hence it is
  // moved only there.
  const std::int64_t expires_at = hub.value()->open_pairing_code(code.value());
  return PairingCode{std::move(code).value(), expires_at, short_fingerprint(hub.value()->cert_sha256()),
                     counters_used};
}

void cancel_pairing_code(AppState& state) {
  // Held until the slot is closed, because `main` points into the mode variant and would dangle if
  // the mode were replaced meanwhile.
  std::lock_guard lock(state.lan->mutex);
  if (const auto* main = std::get_if<LanMain>(&state.lan->mode); main && main->hub) {
    main->hub->handler()->close_pairing_code();
  }
}

Result<std::vector<CounterSeen>, AppError> list_counters_seen(AppState& state) {
  {
    // Locked in a scope of its own so that it is released before the database mutex is taken. The
    // mode may change in between; the table is then still read and answered.
    std::lock_guard lock(state.lan->mutex);
    if (!std::holds_alternative<LanMain>(state.lan->mode)) return std::vector<CounterSeen>();
  }
  std::lock_guard lock(state.db->mutex);
  DbState& db = state.db->state;
  if (!database_open(db)) return err(AppError::database_locked());
  // The main PC's own read of the table, so without the counters' authorizer.
  auto rows = query_json_unguarded(*db.connection, kCountersSeenSql, nlohmann::json::array(), QueryMethod::All);
  if (!rows.ok()) return err(AppError::from(rows.error()));
  std::vector<CounterSeen> seen;
  for (const auto& row : rows.value()) {
    // A row that yields no counter is left out, and the rest of the list is still answered.
    if (auto counter = counter_seen_from_row(nlohmann::json(row))) seen.push_back(std::move(*counter));
  }
  return seen;
}

ArgResult<CommandBody> prepare_lan_mode(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([lan = ctx.state->lan]() -> CommandResult {
    std::lock_guard lock(lan->mutex);
    // An unpaired PC is reported as Counter too: whatever is neither LanSingle nor LanMain falls
    // through to the last case.
    LanRole role = std::holds_alternative<LanSingle>(lan->mode) ? LanRole::Single
                   : std::holds_alternative<LanMain>(lan->mode) ? LanRole::Main
                                                                : LanRole::Counter;
    return lan_role_json(role);
  });
}

namespace {

CommandResult lan_status_answer(LanState& lan) {
  auto status = lan_status_snapshot(lan);
  if (!status.ok()) return err(std::move(status).error());
  return lan_status_json(status.value());
}

}  // namespace

ArgResult<CommandBody> prepare_lan_status(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([lan = ctx.state->lan]() -> CommandResult { return lan_status_answer(*lan); });
}

// The start options are worked out while preparing, the port only when the body runs. The answer
// is the status read after the attempt, in the same form as lan_status, so the caller sees the
// state the attempt left behind.
ArgResult<CommandBody> prepare_lan_retry_hub(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state, options = hub_start_options(ctx.services.get())]() -> CommandResult {
    // The port is read afresh: after a failure to bind, the retry may be on another one.
    start_hub(*state, lan_port(), options);
    return lan_status_answer(*state->lan);
  });
}

ArgResult<CommandBody> prepare_lan_pairing_code(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    auto code = issue_pairing_code(*state);
    if (!code.ok()) return err(std::move(code).error());
    return pairing_code_json(code.value());
  });
}

// Answers null whether or not a code was open, so the page may call it at any time.
ArgResult<CommandBody> prepare_lan_cancel_pairing(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    cancel_pairing_code(*state);
    return CommandValue(nullptr);
  });
}

ArgResult<CommandBody> prepare_lan_counters_seen(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    auto seen = list_counters_seen(*state);
    if (!seen.ok()) return err(std::move(seen).error());
    return counter_seen_list_json(seen.value());
  });
}

namespace {

// How long lan_discover listens for main PCs: answers come in until the deadline.
constexpr std::chrono::seconds kDiscoverFor{3};

// Pairing and moving both end in a CounterStatus and share this. It takes the result by value so
// that the error can be moved out.
CommandResult counter_status_answer(Result<CounterStatus, AppError> status) {
  if (!status.ok()) return err(std::move(status).error());
  return counter_status_json(status.value());
}

}  // namespace

ArgResult<CommandBody> prepare_clock_offset(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([lan = ctx.state->lan]() -> CommandResult { return CommandValue(counter_clock_offset(*lan)); });
}

// Captures no state, so it behaves the same in every mode. The body blocks its thread while it
// listens, and a discovery failure is a LAN error that has to be converted to an AppError first.
ArgResult<CommandBody> prepare_lan_discover(const CommandArgs&, const CommandContext&) {
  return CommandBody([]() -> CommandResult {
    auto found = discover_main_pcs(kDiscoverFor);
    if (!found.ok()) return err(app_error_from_lan(std::move(found).error()));
    return found_main_pcs_json(found.value());
  });
}

ArgResult<CommandBody> prepare_lan_identify(const CommandArgs& args, const CommandContext&) {
  auto address = args.text("address");
  if (!address.ok()) return err(std::move(address).error());
  return CommandBody([address = std::move(address).value()]() -> CommandResult {
    auto fingerprint = identify_main(address);
    if (!fingerprint.ok()) return err(std::move(fingerprint).error());
    return certificate_fingerprint_json(fingerprint.value());
  });
}

// The arguments are read in the order address, certSha256, code, deviceName, and the first fault
// ends the reading: if certSha256 and code are both missing, only certSha256 is reported.
ArgResult<CommandBody> prepare_lan_pair(const CommandArgs& args, const CommandContext& ctx) {
  auto address = args.text("address");
  if (!address.ok()) return err(std::move(address).error());
  auto cert_sha256 = args.text("certSha256");
  if (!cert_sha256.ok()) return err(std::move(cert_sha256).error());
  auto code = args.text("code");
  if (!code.ok()) return err(std::move(code).error());
  auto device_name = args.text("deviceName");
  if (!device_name.ok()) return err(std::move(device_name).error());
  // The strings are moved into the body, which runs after this function has returned and must not
  // refer to its locals.
  return CommandBody([state = ctx.state, address = std::move(address).value(),
                      cert_sha256 = std::move(cert_sha256).value(), code = std::move(code).value(),
                      device_name = std::move(device_name).value()]() -> CommandResult {
    return counter_status_answer(pair_with_main(*state, address, cert_sha256, code, device_name));
  });
}

// Takes only the new address, without the code and certificate hash that prepare_lan_pair asks
// for.
ArgResult<CommandBody> prepare_lan_move_main(const CommandArgs& args, const CommandContext& ctx) {
  auto address = args.text("address");
  if (!address.ok()) return err(std::move(address).error());
  return CommandBody([state = ctx.state, address = std::move(address).value()]() -> CommandResult {
    return counter_status_answer(move_main_address(*state, address));
  });
}

ArgResult<CommandBody> prepare_lan_unpair(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    auto unpaired = unpair_counter(*state);
    if (!unpaired.ok()) return err(std::move(unpaired).error());
    return CommandValue(nullptr);
  });
}

// Answers null in every mode, so a null does not tell whether there was a loop to wake. The wake
// mark is a flag, not a count: several calls before the loop looks at it amount to one.
ArgResult<CommandBody> prepare_lan_reconnect(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([lan = ctx.state->lan]() -> CommandResult {
    std::lock_guard lock(lan->mutex);
    // Only a paired counter has a loop to wake; it takes its next step within one slice.
    if (auto* counter = std::get_if<LanCounter>(&lan->mode)) counter->wake->exchange(true);
    return CommandValue(nullptr);
  });
}

}  // namespace qiv
