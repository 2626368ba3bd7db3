#include "apps/pos/commands/escrow_commands.h"

#include <mutex>

#include "libs/core/key_recovery.h"

namespace qiv {
namespace {

// How a request reads the chosen backup file. The backup container's reader is not part of
// this build yet, so no backup file can be read: the request answers NOT_AVAILABLE once the
// store is open, and everything before the read answers for real.
Result<BackupEscrowFacts, AppError> read_backup_escrow_facts(const std::filesystem::path&) {
  return err(AppError::not_available("escrow_request"));
}

}  // namespace

ArgResult<CommandBody> prepare_escrow_status(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    auto status = escrow_status(state->db->state);
    if (!status.ok()) return err(std::move(status).error());
    return escrow_status_json(status.value());
  });
}

ArgResult<CommandBody> prepare_escrow_request(const CommandArgs& args, const CommandContext& ctx) {
  auto path = args.text("path");
  if (!path.ok()) return err(std::move(path).error());
  return CommandBody([state = ctx.state, path = std::move(path).value()]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    auto text = escrow_request(state->db->state, path, read_backup_escrow_facts);
    if (!text.ok()) return err(std::move(text).error());
    return CommandValue(std::move(text).value());
  });
}

}  // namespace qiv
