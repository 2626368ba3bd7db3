#include "apps/pos/commands/cloud_commands.h"

#include <mutex>

#include "libs/core/clock.h"
#include "libs/core/cloud_commands.h"

namespace qiv {

ArgResult<CommandBody> prepare_cloud_status(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    return cloud_status_body(state->db->state, now_ms());
  });
}

ArgResult<CommandBody> prepare_cloud_sync_now(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    {
      std::lock_guard lock(state->db->mutex);
      if (auto asked = cloud_sync_now_body(state->db->state); !asked.ok()) return err(std::move(asked).error());
    }
    state->cloud_wake->store(true);
    return CommandValue(nullptr);
  });
}

ArgResult<CommandBody> prepare_cloud_backup_now(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    {
      std::lock_guard lock(state->db->mutex);
      auto accepted = cloud_backup_now_body(state->db->state, now_ms());
      if (!accepted.ok()) return err(std::move(accepted).error());
    }
    state->cloud_wake->store(true);
    return CommandValue(nullptr);
  });
}

}  // namespace qiv
