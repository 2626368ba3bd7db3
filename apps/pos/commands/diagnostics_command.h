// The `create_diagnostics` command: writes the diagnostics archive into the folder the user
// picked and answers the archive's full path.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_create_diagnostics(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
