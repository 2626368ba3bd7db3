// The backup commands of a main or stand-alone PC: list_backups, create_backup (a manual
// backup), copy_backup {name, destDir} and backup_before_update (the page's update flow, before
// the installer runs) and restore_backup {path, recoveryCode?, escrowRelease?, approvedBy?,
// requestedBy?}. Each body takes the database mutex and holds it for its whole work, so a
// backup never overlaps a write plan or another backup. On a counter the dispatcher forwards the
// first two and refuses the others before these bodies are reached.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_list_backups(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_create_backup(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_copy_backup(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_backup_before_update(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_restore_backup(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
