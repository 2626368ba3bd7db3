// Making backups: one backup of a kind now (the commands, the close hook, the restore's safety
// copy, the hub for counters), one backup file from a connection and key the caller holds (the
// opening sequence's pre-update backup), and the periodic housekeeping (today's daily, this
// month's monthly copy, the outbox trim). The caller holds the database mutex for the whole
// call; nothing here takes a lock. A backup reported as made is complete on disk, folder
// included; a failed one leaves the earlier files untouched and prunes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "libs/core/common/app_error.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/common/clock.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/records/backup.h"  // BackupKind, BackupEntry
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// What the backups are made with: the clock, the files, and the wait before a pre-restore
// backup tries the next second's name. The program uses these defaults; tests replace them.
struct BackupContext {
  std::function<std::int64_t()> clock = now_ms;
  BackupFiles* files = &system_backup_files();
  std::function<void(std::int64_t ms)> wait;  // empty: the thread sleeps
};

// One backup of `kind` from the open database: DATABASE_LOCKED without a connection or store
// id, the vault's error when the key cannot be unsealed, else create_backup_file's answer.
Result<BackupEntry, AppError> backup_now(DbState& db, BackupKind kind);
Result<BackupEntry, AppError> backup_now(DbState& db, BackupKind kind, const BackupContext& ctx);

// One backup file of `kind` from the given connection and key for `store_id`: the export, the
// manifest with the vault's two wraps (null when the vault cannot be read), the container
// written under backup_file_name, then retention, the Info line and, for manual backups, the
// audit row (whose failure is ignored). A pre_restore backup never replaces another: while its
// name is taken it waits for the next second. The opening sequence calls it with kind
// pre_update on the fresh connection before migrations run.
Result<BackupEntry, AppError> create_backup_file(DbState& db, StoreConnection& conn, const DatabaseKey& key,
                                                 const std::string& store_id, BackupKind kind);
Result<BackupEntry, AppError> create_backup_file(DbState& db, StoreConnection& conn, const DatabaseKey& key,
                                                 const std::string& store_id, BackupKind kind,
                                                 const BackupContext& ctx);

// The leftovers of backups cut short removed (leftovers.h); today's daily backup when
// its file is missing (its failure ends the pass), then, only after that backup, the outbox
// trim (errors dropped); then this month's monthly file as a byte copy of today's daily when
// missing (IO_ERROR when the copy fails). Call with the database mutex held and a connection
// open; the callers ignore the answer.
Result<void, AppError> housekeeping(DbState& db);
Result<void, AppError> housekeeping(DbState& db, const BackupContext& ctx);

}  // namespace qiv
