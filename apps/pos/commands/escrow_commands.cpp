#include "apps/pos/commands/escrow_commands.h"

#include <mutex>

#include "libs/core/backup/container.h"
#include "libs/core/keys/recovery.h"

namespace qiv {
namespace {

// The chosen backup is checked whole (digest included, as a stream) before a request names its
// store: a damaged file must not start a recovery the maker would answer for nothing.
Result<BackupEscrowFacts, AppError> read_backup_escrow_facts(const std::filesystem::path& file) {
  auto manifest = verify_backup_file(file);
  if (!manifest.ok()) return err(std::move(manifest).error());
  return BackupEscrowFacts{std::move(manifest->store_id), std::move(manifest->escrow_wrapped)};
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
