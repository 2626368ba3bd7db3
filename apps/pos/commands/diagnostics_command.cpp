#include "apps/pos/commands/diagnostics_command.h"

#include <mutex>

#include "libs/core/backup/folder.h"
#include "libs/core/cloud/status.h"
#include "libs/core/store/diagnostics.h"
#include "qiv/build_settings.h"

namespace qiv {

ArgResult<CommandBody> prepare_create_diagnostics(const CommandArgs& args, const CommandContext& ctx) {
  auto dest_dir = args.text("destDir");
  if (!dest_dir.ok()) return err(std::move(dest_dir).error());
  return CommandBody([state = ctx.state, dest = std::move(dest_dir).value()]() -> CommandResult {
    // Held from the first query until the archive is closed: nothing else touches the
    // database meanwhile, so the summary is one consistent picture.
    std::lock_guard lock(state->db->mutex);
    DiagnosticsSources sources;
    sources.backups = &folder_backup_listing();
    sources.cloud = &db_cloud_status();
    auto path = build_diagnostics_zip(state->db->state, dest, build::kVersion, sources);
    if (!path.ok()) return err(std::move(path).error());
    return CommandValue(std::move(path).value());
  });
}

}  // namespace qiv
