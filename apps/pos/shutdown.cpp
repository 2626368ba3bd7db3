#include "apps/pos/shutdown.h"

#include <thread>

#include "libs/core/log.h"

namespace qiv {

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
  if (state.db->state.connection && backup) backup(state.db->state);
}

}  // namespace qiv
