/*
 * Copies an open store database into an encrypted scratch file, empties a write-ahead log, and
 * readies a separate database file to be moved into place. The export attaches the new file to the
 * caller's own connection, so once attached it is detached again even when a step between fails,
 * and the error is answered afterwards. Preparing a file uses a connection of its own and stops at
 * the first failure.
 */
#include "libs/store_db/database_file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include "libs/store_db/migration_runner.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sqlite_error.h"
#include "libs/store_db/transfer_register_step.h"
#include "libs/platform/utf8_lossy.h"

namespace qiv {
namespace {

// The result of unlink is ignored, so a file that is not there counts as removed.
void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// The side files carry the whole file name plus a suffix: `.export-5.db` gives `.export-5.db-wal`.
// Hence `+=`, as `/` would add a folder level.
void remove_export_files(const std::filesystem::path& temp) {
  remove_quietly(temp);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::filesystem::path side = temp;
    side += suffix;
    remove_quietly(side);
  }
}

Result<void, StoreDbError> attach_export_file(sqlite3* db, const std::filesystem::path& temp,
                                              SecretString key_literal) {
  auto stmt = prepare_statement(db, "ATTACH DATABASE ?1 AS backup_export KEY ?2");
  if (!stmt.ok()) return err(std::move(stmt).error());
  // Both bindings are SQLITE_STATIC, so this string has to live until the statement has been
  // stepped and finalized.
  std::string name = utf8_lossy(temp.native());
  sqlite3_bind_text64(stmt.value().get(), 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
  // Bound without a copy, so the library keeps no second copy of the key text; the
  // statement is finalized before the literal is wiped when this function returns.
  sqlite3_bind_text64(stmt.value().get(), 2, key_literal.view().data(), key_literal.size(),
                      SQLITE_STATIC, SQLITE_UTF8);
  int rc = sqlite3_step(stmt.value().get());
  Result<void, StoreDbError> result;
  if (rc == SQLITE_ROW) {
    result = err(StoreDbError::sqlite("the attach statement returned a row"));
  } else if (rc != SQLITE_DONE) {
    result = err(store_db_error_from_connection(db, rc));
  }
  stmt.value().reset();
  return result;
}

Result<void, StoreDbError> run_export(sqlite3* db) {
  auto stmt = prepare_statement(db, "SELECT sqlcipher_export('backup_export')");
  if (!stmt.ok()) return err(std::move(stmt).error());
  // The function does the whole copy as a side effect of this one step.
  int rc = sqlite3_step(stmt.value().get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  return {};
}

// The sign has to survive: SQLite reads a negative size as KiB and a positive one as pages, so the
// number is handed back as it is.
Result<std::int64_t, StoreDbError> main_cache_size(sqlite3* db) {
  auto stmt = prepare_statement(db, "PRAGMA main.cache_size");
  if (!stmt.ok()) return err(std::move(stmt).error());
  int rc = sqlite3_step(stmt.value().get());
  if (rc != SQLITE_ROW) return err(store_db_error_from_connection(db, rc));
  return sqlite3_column_int64(stmt.value().get(), 0);
}

Result<void, StoreDbError> export_with_small_read_cache(sqlite3* db) {
  auto own = main_cache_size(db);
  if (!own.ok()) return err(std::move(own).error());
  if (auto r = exec_batch(db, kExportReadCache); !r.ok()) return r;
  auto exported = run_export(db);
  // Runs whether or not the export worked, so a failed export does not leave the small cache
  // behind. An own size of -64000 goes to -2000 and back to -64000. The export's error takes
  // precedence over a failed restore.
  auto restored = exec_batch(db, "PRAGMA main.cache_size = " + std::to_string(own.value()) + ";");
  if (!exported.ok()) return exported;
  return restored;
}

}  // namespace

ExportedCopy::~ExportedCopy() {
  // A moved-from copy has an empty path, so only the last holder removes files.
  if (!path_.empty()) remove_export_files(path_);
}

Result<ExportedCopy, FileOpError> export_encrypted_copy(StoreConnection& conn, SecretString key_literal,
                                                        const std::filesystem::path& folder, std::int64_t now_ms) {
  sqlite3* db = conn.handle();
  ExportedCopy copy(folder / (".export-" + std::to_string(now_ms < 0 ? 0 : now_ms) + ".db"));
  // Has to come before the exclusive create below, which leaves an existing file as it is, with
  // its old content and mode.
  remove_export_files(copy.path());
  // The copy is encrypted, but it is still the shop's data: the library would make the file
  // with its default mode, so it is made here first with 0600 (its journal follows it).
  if (int fd = ::open(copy.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0) {
    ::close(fd);
  }

  // `copy` removes the file on every failure below.
  if (auto attached = attach_export_file(db, copy.path(), std::move(key_literal)); !attached.ok()) {
    return err(FileOpError::database(std::move(attached).error()));
  }
  auto exported = exec_batch(db, kScratchExportPragmas);
  if (exported.ok()) exported = export_with_small_read_cache(db);
  // Runs after a failed export too: the name `backup_export` would otherwise stay taken on this
  // connection, and the next attach under it would fail.
  auto detached = exec_batch(db, "DETACH DATABASE backup_export;");
  if (!exported.ok()) return err(FileOpError::database(std::move(exported).error()));
  if (!detached.ok()) return err(FileOpError::database(std::move(detached).error()));
  // The attached file kept no journal: the copy is that one file.
  return copy;
}

Result<void, StoreDbError> fold_write_ahead_log(StoreConnection& conn) {
  auto stmt = prepare_statement(conn.handle(), "PRAGMA wal_checkpoint(TRUNCATE);");
  if (!stmt.ok()) return err(std::move(stmt).error());
  int rc = sqlite3_step(stmt.value().get());
  if (rc != SQLITE_ROW) return err(store_db_error_from_connection(conn.handle(), rc));
  // The row is (busy, log frames, checkpointed frames); busy means the log was not emptied.
  if (sqlite3_column_int(stmt.value().get(), 0) != 0) {
    return err(StoreDbError::sqlite(sqlite3_errstr(SQLITE_BUSY)));
  }
  return {};
}

Result<void, FileOpError> prepare_incoming_database(const std::filesystem::path& path,
                                                    std::string_view key_literal, std::int64_t now_ms,
                                                    std::span<const Migration> migrations) {
  auto opened = open_keyed_database(path, key_literal);
  if (!opened.ok()) return err(FileOpError::database(std::move(opened).error()));
  StoreConnection& conn = *opened.value();
  if (auto r = run_migrations(conn, migrations); !r.ok()) {
    return err(FileOpError::migration_failed(std::move(r).error()));
  }
  PlanStep stamp = mark_all_register_attempted_step(now_ms);
  if (auto r = run_plan(conn, std::span<const PlanStep>(&stamp, 1)); !r.ok()) {
    return err(FileOpError::database(std::move(r).error()));
  }
  // The commits above may still be in the log only; renaming the main file without this step would
  // leave them behind.
  if (auto r = fold_write_ahead_log(conn); !r.ok()) {
    return err(FileOpError::database(std::move(r).error()));
  }
  return {};
}

}  // namespace qiv
