#include "libs/core/lifecycle/backup_restore.h"

#include <cstdio>

#include "libs/core/backup/container.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/queue.h"
#include "libs/core/keys/recovery.h"
#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/database_swap.h"
#include "libs/core/store/backup_store_rule.h"
#include "libs/store_db/database_file_ops.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

void remove_temp(BackupFiles& files, const std::filesystem::path& temp) {
  // A -wal left by an earlier attempt would be replayed onto the next image.
  (void)files.remove(temp);
  (void)files.remove(temp.native() + "-wal");
  (void)files.remove(temp.native() + "-shm");
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The image checked as it is copied into the temporary file, one chunk in memory at a time. A
// disk without room for the image is refused before a byte is written (the image is the one
// thing the restore surely adds to the disk; the safety copy has its own fallback). The digest
// is known only once the copy is done: on any failure the caller removes the file.
Result<void, AppError> copy_checked_image(BackupFiles& files, OpenedBackup& backup, const std::filesystem::path& temp) {
  auto room = files.free_space(temp.parent_path());
  if (!room.ok()) return err(AppError::io(system_text(room.error())));
  const std::uint64_t needed = backup.manifest.db_size;
  if (room.value() < needed) {
    return err(AppError::io("not enough free disk space to restore this backup (" + megabytes(needed) +
                            " needed, " + megabytes(room.value()) + " free)"));
  }
  auto fd = files.create(temp);
  if (!fd.ok()) return err(AppError::io(system_text(fd.error())));
  auto read = read_backup_image(backup, files, [&](std::span<const std::uint8_t> bytes) {
    return files.write(fd.value().get(), bytes);
  });
  if (!read.ok()) return read;
  if (auto synced = files.fsync(fd.value().get()); !synced.ok()) return err(AppError::io(system_text(synced.error())));
  return {};
}

// Past this PC's own key, the backup's wraps are what opens it and what the vault keeps after
// the swap: one that cannot be a wrap of a key is that file's damage, never this PC's keystore.
bool wraps_readable(const BackupManifest& manifest) {
  return (!manifest.recovery_wrapped || recovery_wrap_readable(*manifest.recovery_wrapped)) &&
         (!manifest.escrow_wrapped || escrow_wrap_readable(*manifest.escrow_wrapped));
}

struct ChosenKey {
  DatabaseKey key;
  bool changed = false;
};

// Which key opens the temporary file: this PC's own first; only when it does not fit, a
// release (preferred when both are given) or a recovery code.
Result<ChosenKey, AppError> choose_key(DbState& state, const std::filesystem::path& temp,
                                       const BackupManifest& manifest, const std::optional<std::string>& code,
                                       const std::optional<std::string>& release, const std::string& expected,
                                       std::int64_t now) {
  auto own = unlock_with_dpapi(state.vault);
  if (!own.ok()) return err(AppError::from(own.error()));
  {
    auto opened = open_keyed_database(temp, key_literal(own.value()).view());
    if (opened.ok()) return ChosenKey{std::move(own).value(), false};
    if (opened.error().kind != StoreDbError::Kind::WrongKey) return err(AppError::from(opened.error()));
  }
  if (!wraps_readable(manifest)) return err(AppError::backup_invalid());
  if (release) {
    auto key = open_key_release(state, *release, manifest.escrow_wrapped, expected, now);
    if (!key.ok()) return err(std::move(key).error());
    state.key_from_escrow_release = true;
    return ChosenKey{std::move(key).value(), true};
  }
  if (code) {
    if (!manifest.recovery_wrapped) return err(AppError::backup_invalid());
    auto key = unwrap_recovery_wrap(*manifest.recovery_wrapped, *code);
    if (!key.ok()) return err(AppError::from(key.error()));
    return ChosenKey{std::move(key).value(), true};
  }
  return err(AppError::recovery_code_required());
}

// Opens the temporary file with the chosen key, checks it and its store id, and folds its
// log into the main file before closing it.
Result<void, AppError> check_temp(const std::filesystem::path& temp, const DatabaseKey& key,
                                  const std::string& expected) {
  auto opened = open_keyed_database(temp, key_literal(key).view());
  if (!opened.ok()) {
    if (opened.error().kind == StoreDbError::Kind::WrongKey) return err(AppError::backup_invalid());
    return err(AppError::from(opened.error()));
  }
  StoreConnection& conn = *opened.value();
  // The check walks the file once: a large page cache would only keep pages it never reads
  // again, and would be the largest memory the restore takes.
  if (auto small = exec_batch(conn.handle(), kExportReadCache); !small.ok()) return err(AppError::from(small.error()));
  auto check = query_quick_check(conn);
  if (!check.ok()) return err(AppError::from(check.error()));
  if (!check.value().found() || check.value().value() != "ok") return err(AppError::backup_invalid());
  auto inside = query_app_meta_text(conn, "store_id");
  if (!inside.ok() || !inside.value().found()) return err(AppError::backup_invalid());
  if (inside.value().value() != expected) return err(AppError::store_mismatch());
  (void)fold_write_ahead_log(conn);
  return {};
}

struct Swapped {
  std::optional<std::string> safety;
};

// Steps from this PC's key on: the temporary file is removed afterwards whatever happens, and
// a failure leaves the release flag clear so no later restore is recorded as a key recovery.
Result<Swapped, AppError> check_and_swap(DbState& state, const std::filesystem::path& temp,
                                         const BackupManifest& manifest, const std::optional<std::string>& code,
                                         const std::optional<std::string>& release, const std::string& expected,
                                         const RestoreContext& ctx) {
  auto chosen = choose_key(state, temp, manifest, code, release, expected, ctx.backups.clock());
  if (!chosen.ok()) return err(std::move(chosen).error());
  if (auto checked = check_temp(temp, chosen->key, expected); !checked.ok()) return err(std::move(checked).error());

  std::optional<NewKey> new_key;
  if (chosen->changed) new_key.emplace(NewKey{chosen->key, manifest.recovery_wrapped, manifest.escrow_wrapped});
  auto safety = replace_database(state, temp, key_literal(chosen->key).view(), expected, new_key, ctx.backups);
  if (!safety.ok()) return err(std::move(safety).error());
  // The request's one-time key has done its work; dropping it wipes it.
  if (chosen->changed) state.pending_key_recovery.reset();
  return Swapped{std::move(safety).value()};
}

}  // namespace

std::filesystem::path restore_temp_path(const std::filesystem::path& data_dir) {
  return database_path(data_dir).native() + ".restore-tmp";
}

Result<RestoreResult, AppError> restore_backup_body(DbState& state, const std::filesystem::path& path,
                                                    const std::optional<std::string>& recovery_code,
                                                    const std::optional<std::string>& escrow_release,
                                                    const RestoreActor& actor, const RestoreContext& ctx) {
  if (!state.store_id) return err(AppError::database_locked());
  BackupFiles& files = *ctx.backups.files;

  auto opened = open_backup_file(path, files);
  if (!opened.ok()) return err(std::move(opened).error());
  const BackupManifest& manifest = opened->manifest;

  // Another store's backup is refused from its manifest, before its image is read or copied.
  const std::string expected = backup_store_for(state, manifest.store_id);
  if (manifest.store_id != expected) return err(AppError::store_mismatch());
  if (expected != *state.store_id) {
    log_info(log_target::kBackup,
             "restoring another store into an empty installation: " + *state.store_id + " → " + expected);
  }

  const std::string source = path.has_filename() ? path.filename().string() : std::string("backup");
  const NewestTimes before = newest_times(state);
  state.key_from_escrow_release = false;

  const std::filesystem::path temp = restore_temp_path(state.data_dir);
  remove_temp(files, temp);
  auto copied = copy_checked_image(files, opened.value(), temp);
  opened->fd.close();
  if (!copied.ok()) {
    // A partial or unverified image is never left for a later step to open.
    remove_temp(files, temp);
    return err(std::move(copied).error());
  }

  auto swapped = check_and_swap(state, temp, manifest, recovery_code, escrow_release, expected, ctx);
  remove_temp(files, temp);
  if (!swapped.ok()) {
    state.key_from_escrow_release = false;
    return err(std::move(swapped).error());
  }

  const std::int64_t now = ctx.backups.clock();
  auto fiscal = ctx.fiscal_recovery ? ctx.fiscal_recovery(state, now) : fiscal_restore_recovery(state, now);
  if (!fiscal.ok()) log_error(log_target::kFiscal, "post-restore fiscal recovery failed: " + fiscal.error().message);

  auto audited = audit_backup_event(state, source, manifest.created_at, actor, before, now);
  if (!audited.ok()) {
    log_error(log_target::kBackup, "the restore's audit entry could not be written: " + audited.error().message);
  }
  return RestoreResult{manifest.created_at, std::move(swapped)->safety, audited.ok()};
}

}  // namespace qiv
