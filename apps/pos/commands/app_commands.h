// Application commands: information, start-up progress, autostart, page error logging,
// network time and the diagnostics archive.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_app_info(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_boot_progress(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_autostart_get(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_autostart_set(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_log_client_error(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
