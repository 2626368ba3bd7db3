#include "apps/pos/shutdown.h"

#include <exception>
#include <string>
#include <thread>

#include "libs/core/backup/service.h"
#include "libs/core/common/log.h"
#include "libs/store_db/database_file_ops.h"

namespace qiv {

void backup_at_close(DbState& db) { (void)backup_now(db, BackupKind::Close); }

void close_backup(AppState& state, const CloseBackupFn& backup, CloseTiming timing) {
  auto deadline = std::chrono::steady_clock::now() + timing.deadline;
  std::unique_lock lock(state.db->mutex, std::defer_lock);
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      log_warn(log_target::kBackup, "close backup skipped: the database stayed busy");
      return;
    }
    std::this_thread::sleep_for(timing.step);
  }
  // A pending key-recovery request cannot outlive this run: its one-time key is wiped now.
  state.db->state.pending_key_recovery.reset();
  if (!state.db->state.connection) return;
  // Whatever the backup does, the program still ends with 0 after it.
  if (backup) {
    try {
      backup(state.db->state);
    } catch (const std::exception& e) {
      log_error(log_target::kBackup, std::string("close backup failed: ") + e.what());
    } catch (...) {
      log_error(log_target::kBackup, "close backup failed: unknown error");
    }
  }
  // Recent rows would otherwise live only in the write-ahead log, and a log lost after the
  // program ended would take them with it without a word at the next start. A reader still in
  // a read would keep the log from being folded whole, so the readers close first.
  state.db->state.readers->close();
  if (auto folded = fold_write_ahead_log(*state.db->state.connection); !folded.ok()) {
    log_warn(log_target::kDb, "close checkpoint failed: " + folded.error().message());
  }
}

}  // namespace qiv
