// The orderly shut-down: the first close request hides the window and a detached thread makes
// the close-time backup and then folds the write-ahead log into the database file (if the
// database mutex can be had within 20 s), then exits with 0.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "apps/pos/app_state.h"

namespace qiv {

// Called with the database mutex held and a connection open.
using CloseBackupFn = std::function<void(DbState&)>;

// The close-time backup: one backup of kind close; its outcome is not looked at (the backup
// service logs its own failures).
void backup_at_close(DbState& db);

struct CloseTiming {
  std::chrono::milliseconds deadline{20000};
  std::chrono::milliseconds step{50};
};

// Polls the database mutex with non-blocking tries; on success drops a pending key-recovery
// request and, when a connection is open, backs up and then checkpoints the log (TRUNCATE)
// under the same hold; otherwise logs the Warn line once the deadline passes and does none
// of these.
void close_backup(AppState& state, const CloseBackupFn& backup, CloseTiming timing = {});

// The process-wide close flag and the default close-time backup.
struct ShutdownControl {
  std::atomic<bool> close_requested{false};
  CloseBackupFn backup = backup_at_close;
};

}  // namespace qiv
