// The LAN commands: a PC's role, its LAN status and its clock offset to its main PC; finding,
// pairing with, following and leaving a main PC (see lan/counter_mode.h); and on a main PC the
// pairing code the owner reads out to a new counter, the counters it has seen and a new attempt
// to serve them when the hub could not start (see lan/start_hub.h). The LAN mutex is held only briefly, to read the mode (and in cancel to empty the running hub's
// slot); the database mutex and the hub's pairing slot are then taken one after the other,
// never together.
#pragma once

#include <vector>

#include "apps/pos/command_spec.h"
#include "libs/core/records/lan.h"

namespace qiv {

// A new pairing code on the running hub, replacing any open one (lan_pairing_code): on a
// counter or an unpaired PC MAIN_PC_ONLY, on a PC that is not serving counters
// LAN_NOT_LISTENING, without an open database DATABASE_LOCKED.
Result<PairingCode, AppError> issue_pairing_code(AppState& state);
// Withdraws the running hub's open code, if any (lan_cancel_pairing). Never fails.
void cancel_pairing_code(AppState& state);
// The paired counters as the main PC last saw them, in table order (lan_counters_seen); []
// on any PC that is not a main PC, whether its hub runs or not.
Result<std::vector<CounterSeen>, AppError> list_counters_seen(AppState& state);

ArgResult<CommandBody> prepare_lan_mode(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_status(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_retry_hub(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_pairing_code(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_cancel_pairing(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_counters_seen(const CommandArgs& args, const CommandContext& ctx);
// A counter's own commands (lan/counter_mode.h) and the search for main PCs, on every role.
ArgResult<CommandBody> prepare_clock_offset(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_discover(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_identify(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_pair(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_move_main(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_unpair(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_reconnect(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
