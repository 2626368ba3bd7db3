/*
 * Splits each backup command into a prepare step, which decodes the arguments and touches no
 * state, and a body, which does the work later. A body owns what it needs: a shared pointer to the
 * application state and its own copies of the decoded strings, so it can run after the CommandArgs
 * object is gone. Failures from the backup functions are passed on unchanged as the command's
 * error.
 */
#include "apps/pos/commands/backup_commands.h"

#include <memory>
#include <mutex>

#include "apps/pos/command_services.h"
#include "libs/core/backup/folder.h"
#include "libs/core/backup/service.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/lifecycle/backup_restore.h"
#include "libs/core/records/backup.h"

namespace qiv {

ArgResult<CommandBody> prepare_list_backups(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    // The data folder's path is part of the guarded state, so even this listing takes the mutex.
    std::lock_guard lock(state->db->mutex);
    // The folder alone: the list is there before the database is open.
    return CommandValue(backup_entries_to_value(list_backup_files(backups_dir(state->db->state.data_dir))));
  });
}

ArgResult<CommandBody> prepare_create_backup(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    auto entry = backup_now(state->db->state, BackupKind::Manual);
    if (!entry.ok()) return err(std::move(entry).error());
    return CommandValue(backup_entry_to_value(entry.value()));
  });
}

// The arguments are checked in order: when both are bad, the page hears only about name. Moving
// the decoded strings into the closure saves a copy.
ArgResult<CommandBody> prepare_copy_backup(const CommandArgs& args, const CommandContext& ctx) {
  auto name = args.text("name");
  if (!name.ok()) return err(std::move(name).error());
  auto dest_dir = args.text("destDir");
  if (!dest_dir.ok()) return err(std::move(dest_dir).error());
  return CommandBody([state = ctx.state, name = std::move(name).value(),
                      dest = std::move(dest_dir).value()]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    auto path = copy_backup_to(state->db->state, name, dest);
    if (!path.ok()) return err(std::move(path).error());
    return CommandValue(std::move(path).value());
  });
}

// Makes its backup with the same call as prepare_create_backup; the kind passed and the way the
// entry becomes JSON differ.
ArgResult<CommandBody> prepare_backup_before_update(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    auto entry = backup_now(state->db->state, BackupKind::PreUpdate);
    if (!entry.ok()) return err(std::move(entry).error());
    // The update flow reads this answer in the record's declared member order.
    return backup_entry_json(entry.value());
  });
}

// Only path is required. The other four may be absent or null and then arrive as empty optionals,
// but a value of another type refuses the command before a body exists.
ArgResult<CommandBody> prepare_restore_backup(const CommandArgs& args, const CommandContext& ctx) {
  auto path = args.text("path");
  if (!path.ok()) return err(std::move(path).error());
  auto code = args.optional_text("recoveryCode");
  if (!code.ok()) return err(std::move(code).error());
  auto release = args.optional_text("escrowRelease");
  if (!release.ok()) return err(std::move(release).error());
  // Decoded before requestedBy, yet RestoreActor below takes the requester first. Both are
  // optional strings, so swapping them there would still compile and record the wrong person.
  auto approved_by = args.optional_text("approvedBy");
  if (!approved_by.ok()) return err(std::move(approved_by).error());
  auto requested_by = args.optional_text("requestedBy");
  if (!requested_by.ok()) return err(std::move(requested_by).error());
  // The page asked the owner to approve; the ids are recorded as given.
  RestoreActor actor{std::move(requested_by).value(), std::move(approved_by).value()};
  // Null when the context has no services or they name no files; the restore context then keeps
  // its default.
  std::shared_ptr<BackupFiles> files = ctx.services ? ctx.services->restore_files : nullptr;
  return CommandBody([state = ctx.state, files = std::move(files), path = std::move(path).value(),
                      code = std::move(code).value(), release = std::move(release).value(),
                      actor = std::move(actor)]() -> CommandResult {
    RestoreContext restore;
    // The context gets a bare pointer; the shared pointer captured by this closure keeps the
    // object alive during the restore.
    if (files) restore.backups.files = files.get();
    std::lock_guard lock(state->db->mutex);
    auto restored = restore_backup_body(state->db->state, path, code, release, actor, restore);
    if (!restored.ok()) return err(std::move(restored).error());
    return restore_result_json(restored.value());
  });
}

}  // namespace qiv
