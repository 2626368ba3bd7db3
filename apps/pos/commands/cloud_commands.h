// The cloud commands a counter forwards to its main PC: cloud_status, cloud_sync_now and
// cloud_backup_now. On a main or stand-alone PC each runs the body the hub also runs for a
// counter (libs/core/cloud_commands.h) under the database mutex, then wakes the cloud worker
// after a sync asked for or a cloud backup accepted.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_cloud_status(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_cloud_sync_now(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_cloud_backup_now(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
