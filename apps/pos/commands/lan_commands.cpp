#include "apps/pos/commands/lan_commands.h"

#include "libs/core/records_lan.h"

namespace qiv {

ArgResult<CommandBody> prepare_lan_mode(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([lan = ctx.state->lan]() -> CommandResult {
    std::lock_guard lock(lan->mutex);
    LanRole role = std::holds_alternative<LanSingle>(lan->mode) ? LanRole::Single
                   : std::holds_alternative<LanMain>(lan->mode) ? LanRole::Main
                                                                : LanRole::Counter;
    return lan_role_json(role);
  });
}

ArgResult<CommandBody> prepare_lan_status(const CommandArgs& args, const CommandContext& ctx) {
  return CommandBody([lan = ctx.state->lan, name = std::string(args.command())]() -> CommandResult {
    std::lock_guard lock(lan->mutex);
    if (std::holds_alternative<LanSingle>(lan->mode)) return lan_status_json(LanStatusSingle{});
    if (const auto* unpaired = std::get_if<LanUnpaired>(&lan->mode)) {
      return lan_status_json(LanStatusUnpaired{unpaired->reason});
    }
    // The hub's and the counter link's own status come with those subsystems.
    return err(AppError::not_available(name));
  });
}

}  // namespace qiv
