/*
 * Answers both backup requests with a not-available error and housekeeping with success, using
 * none of the arguments, so no file or database is touched.
 */
#include "libs/core/backup_service.h"

namespace qiv {

Result<BackupEntry, AppError> backup_now(DbState& db, BackupKind kind) {
  (void)db;
  (void)kind;
  return err(AppError::not_available("backup_now"));
}

Result<BackupEntry, AppError> create_backup_file(DbState& db, StoreConnection& conn, const DatabaseKey& key,
                                                 const std::string& store_id, BackupKind kind) {
  (void)db;
  (void)conn;
  (void)key;
  (void)store_id;
  (void)kind;
  return err(AppError::not_available("create_backup_file"));
}

Result<void, AppError> housekeeping(DbState& db) {
  (void)db;
  // The empty braces build a success value, so callers see no error.
  return {};
}

}  // namespace qiv
