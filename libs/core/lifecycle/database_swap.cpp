/*
 * Replaces the live database with an incoming file in two stages, split by whether the live
 * connection is still open. The first stage secures a copy of the current data, migrates the
 * incoming file and prepares the new vault, and a failure in it is turned away with the live
 * connection untouched. The second closes readers and writer, renames the file into place,
 * installs the vault and reopens through open_database. The stages share the connection and
 * readers held in DbState, so the order of steps is what keeps an early failure harmless.
 */
#include "libs/core/lifecycle/database_swap.h"

#include <sys/stat.h>

#include <cerrno>

#include "libs/core/backup/names.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/database_file_ops.h"

namespace qiv {
namespace {

bool file_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::filesystem::path with_suffix(const std::filesystem::path& file, std::string_view suffix) {
  return std::filesystem::path(file.native() + std::string(suffix));
}

// The path is printed between quotes in the swap's log line, so each backslash is written twice:
// a\b becomes a\\b.
std::string doubled_backslashes(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

// "pre-restore-YYYYMMDD-HHMMSS.db": outside the backup listing and its pruning, which know
// only .qivbak files. Two restores in one second must not share it, so a taken name waits for
// the next second, as the pre-restore backup does.
Result<std::filesystem::path, AppError> free_copy_name(const BackupContext& ctx, const std::filesystem::path& folder) {
  std::int64_t now = ctx.clock();
  for (int tries = 0; tries < 3; ++tries) {
    auto path = folder / ("pre-restore-" + utc_compact_stamp(now) + ".db");
    // The -wal name must be free as well: SQLite pairs a log with a database by name, so a
    // leftover one would be taken as belonging to the new copy.
    if (!file_exists(path) && !file_exists(with_suffix(path, "-wal"))) return path;
    if (ctx.wait) {
      // Sleeps just to the next whole second, where the stamp changes: with a clock ending in 250
      // ms, 1000 - 250 gives 750 ms. After three taken names the copy fails with EEXIST.
      ctx.wait(1000 - now % 1000);
    } else {
      struct timespec pause {0, static_cast<long>((1000 - now % 1000) * 1'000'000)};
      ::nanosleep(&pause, nullptr);
    }
    now = ctx.clock();
  }
  return err(AppError::io(system_text(EEXIST)));
}

// The live files as they are: nothing writes them while the mutex is held, and no page of
// the database is read, so a file the export cannot read is still kept.
Result<std::filesystem::path, AppError> byte_copy(const DbState& state, const BackupContext& ctx) {
  const std::filesystem::path folder = backups_dir(state.data_dir);
  if (auto dir = ensure_private_dir(folder); !dir.ok()) return err(AppError::io(dir.error()));
  auto target = free_copy_name(ctx, folder);
  if (!target.ok()) return err(std::move(target).error());
  const std::filesystem::path live = database_path(state.data_dir);
  if (auto copied = ctx.files->copy(live, target.value()); !copied.ok()) {
    return err(AppError::io(system_text(copied.error())));
  }
  // Committed rows may still be only in the write-ahead log, so it is copied under the matching
  // name and SQLite finds it when the copy is opened.
  if (file_exists(with_suffix(live, "-wal"))) {
    if (auto copied = ctx.files->copy(with_suffix(live, "-wal"), with_suffix(target.value(), "-wal"));
        !copied.ok()) {
      return err(AppError::io(system_text(copied.error())));
    }
  }
  if (auto synced = ctx.files->sync_folder(folder); !synced.ok()) {
    return err(AppError::io(system_text(synced.error())));
  }
  return target;
}

// Only for failures before swap_in_database, while its message still holds; the error passes
// through unchanged.
AppError refuse(AppError error) {
  log_error(log_target::kBackup, "restore refused, the current database stays: " + error.message);
  return error;
}

}  // namespace

Result<std::optional<std::string>, AppError> replace_database(DbState& state, const std::filesystem::path& incoming,
                                                              std::string_view key_text, const std::string& store_id,
                                                              const std::optional<NewKey>& new_key,
                                                              const BackupContext& ctx) {
  std::optional<std::string> safety;
  if (state.connection) {
    auto made = backup_now(state, BackupKind::PreRestore, ctx);
    if (made.ok()) {
      safety = made.value().path.string();
    } else {
      log_warn(log_target::kBackup, "safety backup failed, keeping a file copy: " + made.error().message);
      auto copy = byte_copy(state, ctx);
      if (!copy.ok()) return err(refuse(std::move(copy).error()));
      safety = copy.value().string();
    }
  }

  // Migrating before the swap means that a file which cannot be brought up to date is refused
  // while the current database is still open.
  if (auto prepared = prepare_incoming_database(incoming, key_text, ctx.clock()); !prepared.ok()) {
    return err(refuse(AppError::from(prepared.error())));
  }

  std::optional<PreparedKeystore> vault;
  // Without a new key the vault stays empty, the keystore is not touched, and the reopen unlocks
  // with the key already there.
  if (new_key) {
    auto prepared = prepare_restored_keystore(state.vault, new_key->key, new_key->recovery_wrapped,
                                              new_key->escrow_wrapped);
    if (!prepared.ok()) return err(refuse(AppError::from(prepared.error())));
    vault = std::move(prepared).value();
  }

  auto swapped = swap_in_database(state, incoming, store_id, vault, safety, *ctx.files);
  // Not passed through refuse: by now the live connection has been closed, so its message would be
  // untrue.
  if (!swapped.ok()) return err(std::move(swapped).error());
  return safety;
}

Result<void, AppError> swap_in_database(DbState& state, const std::filesystem::path& incoming,
                                        const std::string& store_id, const std::optional<PreparedKeystore>& vault,
                                        const std::optional<std::string>& safety_text, BackupFiles& files) {
  // Logged before anything closes, because a later failure returns only the error and this line is
  // then where the safety copy's path can be found.
  log_warn(log_target::kBackup, safety_text ? "replacing the database (safety copy: Some(\"" +
                                                  doubled_backslashes(*safety_text) + "\"))"
                                            : std::string("replacing the database (safety copy: None)"));

  // No reader may read the old file after the swap or keep it alive: they close first, and the
  // page's reads wait for the writer until the reopen opens them on the new file.
  state.readers->close();
  // The move empties state.connection, and the pointer lives only for this block, so the
  // connection is closed at its end, before the side files are deleted and the rename runs.
  if (StoreConnectionPtr live = std::move(state.connection)) {
    (void)fold_write_ahead_log(*live);
  }

  const std::filesystem::path live_path = database_path(state.data_dir);
  for (std::string_view suffix : {"-wal", "-shm"}) {
    (void)files.remove(with_suffix(live_path, suffix));
    (void)files.remove(with_suffix(incoming, suffix));
  }

  auto renamed = files.rename(incoming, live_path);
  if (renamed.ok()) {
    if (auto synced = files.sync_folder(live_path.parent_path()); !synced.ok()) renamed = err(synced.error());
  }
  if (!renamed.ok()) {
    if (vault) (void)files.remove(vault->temp);
    return err(AppError::io(system_text(renamed.error())));
  }

  // Must come before the reopen, which takes its key from the vault: the old key would not open
  // the new file. A failure returns without reopening, so state.connection stays empty.
  if (vault) {
    if (auto committed = commit_restored_keystore(state.vault, *vault, files); !committed.ok()) {
      AppError error = AppError::from(committed.error());
      log_error(log_target::kBackup, "the restored database's key could not be installed: " + error.message);
      return err(std::move(error));
    }
  }

  // The reopen also checks that the file carries store_id, and its failure becomes the result of
  // the whole swap.
  return open_database(state, store_id);
}

}  // namespace qiv
