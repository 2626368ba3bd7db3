// The LAN commands a PC answers about itself before the hub and the counter link exist:
// its role and its LAN status.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_lan_mode(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_lan_status(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
