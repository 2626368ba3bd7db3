// Operations on a store database as a whole file: the encrypted copy of the live database that
// backups wrap, the folding of the write-ahead log into the main file (the
// orderly close), and the preparation of a database file that is about to replace the live
// one (a restore). All are called with the database mutex held by their caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/migrations.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// Database: the StoreDbError (DB_ERROR, or DB_WRONG_KEY); MigrationFailed: the runner's error
// (MIGRATION_FAILED with its sentence).
struct FileOpError {
  enum class Kind { Database, MigrationFailed };
  Kind kind;
  StoreDbError db;

  static FileOpError database(StoreDbError e) { return {Kind::Database, std::move(e)}; }
  static FileOpError migration_failed(StoreDbError e) { return {Kind::MigrationFailed, std::move(e)}; }
};

// The exported copy: a file in the export's folder that exists as long as this object does.
// Whoever holds it reads the copy from path(); it is removed with its journal when the holder
// lets go of it, whatever the holder's work answered. Move-only.
class ExportedCopy {
 public:
  explicit ExportedCopy(std::filesystem::path path) : path_(std::move(path)) {}
  ExportedCopy(const ExportedCopy&) = delete;
  ExportedCopy& operator=(const ExportedCopy&) = delete;
  ExportedCopy(ExportedCopy&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ExportedCopy& operator=(ExportedCopy&& other) = delete;
  ~ExportedCopy();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The export file is scratch: it is read back into a container that is itself forced to disk
// before it takes a backup's name, and a copy cut short is removed (by the export, or by
// housekeeping as a leftover). So it keeps no rollback journal and is never synced: with them
// the library synced the journal each time its cache of the new file spilled, about half the
// export's time. Run once `backup_export` is attached.
inline constexpr std::string_view kScratchExportPragmas =
    "PRAGMA backup_export.journal_mode = OFF; PRAGMA backup_export.synchronous = OFF;";

// The export reads every page of the store once. Through the connection's own page cache it
// would fill that cache with them (as much memory as the cache may hold, and the day's working
// set pushed out), so while it runs the cache is held at the library's default size; the
// connection's own size is put back after it.
inline constexpr std::string_view kExportReadCache = "PRAGMA main.cache_size = -2000;";

// The committed state of the live connection as a complete SQLCipher database keyed with the
// same raw key, in the file "<folder>/.export-<now_ms>.db" (a stale file of that name is
// removed first; the file is made with mode 0600), which is attached as `backup_export`,
// filled by sqlcipher_export and always detached. The copy stays on disk, never in memory:
// a backup reads it in chunks, however large the store. The copy is scratch, neither journaled
// nor synced (whoever keeps its bytes forces them to disk), and while the export reads the
// store the connection's page cache is held at the library's default size, then put back. On
// failure the file and its journal are removed at once. The key literal is wiped as soon as
// the attach has run.
Result<ExportedCopy, FileOpError> export_encrypted_copy(StoreConnection& conn, SecretString key_literal,
                                                        const std::filesystem::path& folder, std::int64_t now_ms);

// Folds the write-ahead log into the main file and empties it (a TRUNCATE checkpoint), so the
// main file alone holds every committed row. A reader still using the log keeps it from being
// emptied; that answers the library's busy error.
Result<void, StoreDbError> fold_write_ahead_log(StoreConnection& conn);

// Opens the file with its key on a private connection, applies the pending `migrations`,
// marks its sent but unregistered stock transfers (mark_all_register_attempted_step with
// `now_ms`) and folds its write-ahead log into the main file, so the file alone can be
// renamed into place. The connection is closed on every path; a failure leaves the file as
// far as the failed step took it (a wrong key: untouched).
Result<void, FileOpError> prepare_incoming_database(const std::filesystem::path& path,
                                                    std::string_view key_literal, std::int64_t now_ms,
                                                    std::span<const Migration> migrations = embedded_migrations());

}  // namespace qiv
