// The backup operations the application core calls: a backup of one kind now (the close-time
// backup), and the periodic housekeeping run. The caller holds the database mutex. The backups
// subsystem fills these in; until then a backup answers NOT_AVAILABLE and housekeeping does
// nothing.
#pragma once

#include <string>

#include "libs/core/app_error.h"
#include "libs/core/database_key.h"
#include "libs/core/db_state.h"
#include "libs/core/records_backup.h"  // BackupKind, BackupEntry
#include "libs/platform/result.h"

namespace qiv {

// One backup of `kind` from the open database. Call with the database mutex held.
Result<BackupEntry, AppError> backup_now(DbState& db, BackupKind kind);

// One backup file of `kind` from the given connection and key for `store_id`. The opening
// sequence calls it with kind pre_update on the fresh connection before migrations run.
Result<BackupEntry, AppError> create_backup_file(DbState& db, StoreConnection& conn, const DatabaseKey& key,
                                                 const std::string& store_id, BackupKind kind);

// Today's daily and this month's monthly copy when missing, and outbox clean-up. Call with the
// database mutex held and a connection open. The backup service logs its own failures.
Result<void, AppError> housekeeping(DbState& db);

}  // namespace qiv
