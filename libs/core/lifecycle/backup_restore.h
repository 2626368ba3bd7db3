// Restoring a backup file over the live store: the container's header and manifest checked,
// its store and the free disk space for its image, the image streamed into a temporary file
// with its digest checked on the way (never held whole in memory), the key that opens its
// database found (this PC's own, the owner's recovery code, or a maker's release for the
// pending key-recovery request), the database checked in that file, then swapped in through
// replace_database, fiscal recovery run and the restore recorded in the audit log.
// The caller holds the database mutex from the first step to the answer. Until the swap,
// nothing outside pharmacy.db.restore-tmp (and its -wal and -shm) changes, and a refused
// restore removes those too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "libs/core/backup/service.h"
#include "libs/core/common/app_error.h"
#include "libs/core/records/backup.h"
#include "libs/core/store/db_state.h"
#include "libs/core/store/restore_audit.h"
#include "libs/platform/result.h"

namespace qiv {

// What a restore is made with: the backups' clock, files and wait, and the fiscal recovery
// that runs after a successful swap. The program uses the defaults; tests replace them.
struct RestoreContext {
  BackupContext backups;
  std::function<Result<void, AppError>(DbState&, std::int64_t)> fiscal_recovery;  // empty: the real one
};

// "<data dir>/pharmacy.db.restore-tmp".
std::filesystem::path restore_temp_path(const std::filesystem::path& data_dir);

// A code or release given as empty text still counts as given. Failures after the swap (the
// fiscal recovery, the audit row) are logged and do not fail the restore.
Result<RestoreResult, AppError> restore_backup_body(DbState& state, const std::filesystem::path& path,
                                                    const std::optional<std::string>& recovery_code,
                                                    const std::optional<std::string>& escrow_release,
                                                    const RestoreActor& actor, const RestoreContext& ctx = {});

}  // namespace qiv
