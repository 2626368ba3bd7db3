#include "apps/pos/commands/app_commands.h"

#include "libs/core/machine_id.h"
#include "qiv/build_settings.h"

namespace qiv {

ArgResult<CommandBody> prepare_app_info(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::string machine;
    {
      std::lock_guard lock(state->db->mutex);
      machine = machine_code(state->db->state.machine_identity);
    }
    CommandValue info;
    info["vendorCredit"] = build::kVendorCredit;
    info["vendorWhatsapp"] = build::kVendorWhatsapp;
    info["version"] = build::kVersion;
    info["machineId"] = machine;
    info["ownerWebUrl"] = build::kOwnerWebUrl;
    return info;
  });
}

ArgResult<CommandBody> prepare_boot_progress(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    CommandValue progress;
    progress["migrating"] = state->migrating->load();
    return progress;
  });
}

}  // namespace qiv
