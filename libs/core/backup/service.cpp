#include "libs/core/backup/service.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/backup/container.h"
#include "libs/core/backup/leftovers.h"
#include "libs/core/backup/names.h"
#include "libs/core/backup/retention.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/ids.h"
#include "libs/core/common/log.h"
#include "libs/core/keys/vault.h"
#include "libs/store_db/database_file_ops.h"
#include "libs/store_db/service_queries.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

constexpr std::string_view kManualAuditSql =
    "INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, device_id, "
    "created_at) VALUES (?1, ?2, NULL, NULL, 'backup.manual', NULL, NULL, '{}', NULL, ?3)";
// A linked PC: rows the cloud has had for more than seven days.
constexpr std::string_view kTrimSyncedSql =
    "DELETE FROM outbox WHERE synced_at IS NOT NULL AND synced_at < ?1";
// An unlinked PC: unsent rows that a newer row of the same table and row id supersedes, that
// is every unsent row but the newest of its table and row id. The newest of each are found in
// one ordered walk of outbox_row_idx, not by a look-up per unsent row: the outbox of a busy
// year holds millions of rows, and this runs at the first open of the day.
constexpr std::string_view kTrimSupersededSql =
    "DELETE FROM outbox WHERE synced_at IS NULL AND seq NOT IN "
    "(SELECT max(seq) FROM outbox GROUP BY table_name, row_id)";
constexpr std::int64_t kSyncedRowsKeptMs = 604'800'000;  // seven days

bool file_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::size_t files_of_kind(const std::filesystem::path& folder, BackupKind kind) {
  std::size_t count = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (backup_kind_of_file_name(it->path().filename().native()) == kind) ++count;
  }
  return count;
}

void wait_ms(const BackupContext& ctx, std::int64_t ms) {
  if (ctx.wait) {
    ctx.wait(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// A pre_restore backup holds the data a restore is about to replace: two restores within one
// second must not leave only the second one's copy. While the name is taken, wait for the next
// whole second and take the time again; a clock set back can meet taken names again, so the
// tries are bounded by the files there are. Every other kind keeps the rule that a later
// backup of the same second replaces the earlier, since it holds the same or newer data.
Result<std::int64_t, AppError> free_pre_restore_time(const BackupContext& ctx, const std::filesystem::path& folder,
                                                     std::int64_t created_at) {
  std::size_t tries = files_of_kind(folder, BackupKind::PreRestore);
  while (file_exists(folder / backup_file_name(BackupKind::PreRestore, created_at))) {
    if (tries == 0) return err(AppError::io(system_text(EEXIST)));
    --tries;
    wait_ms(ctx, 1000 - created_at % 1000);
    created_at = ctx.clock();
  }
  return created_at;
}

void trim_outbox(DbState& db, std::int64_t now) {
  StoreConnection& conn = *db.connection;
  if (load_cloud_credentials(db)) {
    std::array<ServiceParam, 1> params{ServiceParam(now - kSyncedRowsKeptMs)};
    (void)execute_with_params(conn, kTrimSyncedSql, params);
  } else {
    (void)execute_with_params(conn, kTrimSupersededSql, {});
  }
}

}  // namespace

Result<BackupEntry, AppError> backup_now(DbState& db, BackupKind kind) { return backup_now(db, kind, {}); }

Result<BackupEntry, AppError> backup_now(DbState& db, BackupKind kind, const BackupContext& ctx) {
  if (!database_open(db)) return err(AppError::database_locked());
  auto key = unlock_with_dpapi(db.vault);
  if (!key.ok()) return err(AppError::from(key.error()));
  // The key zeroes itself when it goes out of scope, whatever the backup answers.
  return create_backup_file(db, *db.connection, key.value(), *db.store_id, kind, ctx);
}

Result<BackupEntry, AppError> create_backup_file(DbState& db, StoreConnection& conn, const DatabaseKey& key,
                                                 const std::string& store_id, BackupKind kind) {
  return create_backup_file(db, conn, key, store_id, kind, {});
}

Result<BackupEntry, AppError> create_backup_file(DbState& db, StoreConnection& conn, const DatabaseKey& key,
                                                 const std::string& store_id, BackupKind kind,
                                                 const BackupContext& ctx) {
  const std::filesystem::path folder = backups_dir(db.data_dir);
  if (auto dir = ensure_private_dir(folder); !dir.ok()) return err(AppError::io(dir.error()));
  auto exported = export_encrypted_copy(conn, key_literal(key), folder, ctx.clock());
  if (!exported.ok()) return err(AppError::from(exported.error()));

  std::int64_t created_at = ctx.clock();
  if (kind == BackupKind::PreRestore) {
    auto free = free_pre_restore_time(ctx, folder, created_at);
    if (!free.ok()) return err(std::move(free).error());
    created_at = free.value();
  }

  BackupManifest manifest;
  manifest.store_id = store_id;
  manifest.created_at = created_at;
  manifest.kind = backup_kind_word(kind);
  manifest.app_version = build::kVersion;
  // Read once: under the mutex nothing rewrites the vault between two reads.
  if (auto vault = read_keystore(db.vault); vault.ok()) {
    manifest.recovery_wrapped = vault->recovery_wrapped;
    manifest.escrow_wrapped = vault->escrow_wrapped;
  }

  const std::string name = backup_file_name(kind, created_at);
  const std::filesystem::path file = folder / name;
  {
    // The export's bytes read once into the container, never held whole whatever the store's
    // size; the export file is removed at the end of this block, whatever the write answered.
    const ExportedCopy copy = std::move(exported).value();
    auto written = write_backup_file_from(file, std::move(manifest), copy.path(), *ctx.files);
    if (!written.ok()) return err(std::move(written).error());
    manifest = std::move(written).value();
  }
  prune_backups(folder, ctx.clock(), *ctx.files, name);
  log_info(log_target::kBackup, std::string(backup_kind_log_name(kind)) + " backup written: " + name + " (" +
                                    std::to_string(manifest.db_size) + " bytes)");

  if (kind == BackupKind::Manual) {
    // The backup stands whether or not its audit row can be written.
    if (auto id = new_uuid_v7(); id.ok()) {
      std::array<ServiceParam, 3> params{ServiceParam(id.value()), ServiceParam(store_id),
                                         ServiceParam(ctx.clock())};
      (void)execute_with_params(conn, kManualAuditSql, params);
    }
  }

  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(file, ec);
  return BackupEntry{name, file, kind, created_at, ec ? 0 : static_cast<std::uint64_t>(size)};
}

Result<void, AppError> housekeeping(DbState& db) { return housekeeping(db, {}); }

Result<void, AppError> housekeeping(DbState& db, const BackupContext& ctx) {
  const std::int64_t now = ctx.clock();
  const std::filesystem::path folder = backups_dir(db.data_dir);
  const std::filesystem::path daily = folder / backup_file_name(BackupKind::Daily, now);
  // First, so that the space a backup cut short still holds is free for today's.
  remove_backup_leftovers(folder, *ctx.files);
  if (!file_exists(daily)) {
    auto made = backup_now(db, BackupKind::Daily, ctx);
    if (!made.ok()) return err(std::move(made).error());
    // Trimming rides on the daily backup, so it runs about once a day and only once the
    // rows it drops are safe in a backup.
    if (db.connection) trim_outbox(db, now);
  }
  const std::filesystem::path monthly = folder / backup_file_name(BackupKind::Monthly, now);
  if (!file_exists(monthly) && file_exists(daily)) {
    // A byte copy of the daily; the next written backup prunes.
    if (auto copied = copy_through_temp(*ctx.files, daily, monthly); !copied.ok()) {
      return err(AppError::io(system_text(copied.error())));
    }
  }
  return {};
}

}  // namespace qiv
