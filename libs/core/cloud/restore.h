// Restoring the store from the cloud: the backend's copy of the synced tables is built into a
// new encrypted file beside the live database (pharmacy.db.cloud-restore, same key), checked
// row count by row count, and swapped in as a backup restore is, after a safety copy. The PC is
// then linked with the login issued at the start, the fiscal queue recovered and the restore
// recorded.
//
// Three steps, so the download never holds the database mutex: prepare_cloud_restore and
// finish_cloud_restore run under it (the caller holds it), restore_from_cloud runs without it
// while sales go on against the live database. Nothing is written into the live database
// before the swap, and a failed build leaves no file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/app_error.h"
#include "libs/core/lifecycle/backup_restore.h"
#include "libs/core/records/cloud.h"
#include "libs/core/store/db_state.h"
#include "libs/core/store/restore_audit.h"
#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"
#include "libs/store_db/connection.h"

namespace qiv {

// Who asked for the restore and who approved it (the wizard sends neither).
using RestoreActors = RestoreActor;

// Rows are fetched and held this many at a time.
inline constexpr std::uint32_t kRestorePageRows = 1000;

// "<data dir>/pharmacy.db.cloud-restore".
std::filesystem::path cloud_restore_target(const std::filesystem::path& data_dir);

struct PreparedCloudRestore {
  std::filesystem::path target;
  SecretString key_literal;  // the live database's key, x'<64 hex>'
  std::string store_id;      // the open store's
  bool adoptable = false;    // the open installation was never set up (store/backup_store_rule.h)
};

struct BuiltCloudRestore {
  DeviceCredentials enrolment;  // the login issued at the start; the swap links the PC with it
  RestoreReport report;         // audit_written false
  std::string store_id;         // the store built: the prepared one, or the login's when adopted
};

// One trigger of the built database, as sqlite_master holds it.
struct SavedTrigger {
  std::string name;
  std::string sql;
};

// Under the database mutex: DATABASE_LOCKED without an open store; the vault's error when the
// key cannot be unsealed. Clears the key-release flag: a cloud restore is never a key recovery.
Result<PreparedCloudRestore, AppError> prepare_cloud_restore(DbState& state);

// Without the mutex: enrols this PC for the store, reads the backend's row counts and builds
// the target with them. Before the target is touched a failure leaves everything as it was;
// after, the target and its -wal and -shm are deleted. Counts that hold no row at all answer
// CLOUD_BACKUP_EMPTY before anything is inserted, so the swap never runs.
Result<BuiltCloudRestore, AppError> restore_from_cloud(const PreparedCloudRestore& prepared, CloudClient& client);

// Inside the build's transaction, with foreign keys off: drops `triggers`, inserts every
// table's pages (table and column names only quoted, values only bound), checks each table's
// count, rebuilds the stock balances and the document sequences, empties the outbox, sets the
// store id and puts the triggers back. Answers the rows counted.
Result<std::int64_t, AppError> apply_restore_snapshot(StoreConnection& conn, const std::vector<SavedTrigger>& triggers,
                                                      const std::map<std::string, std::int64_t>& counts,
                                                      CloudClient& client, const DeviceCredentials& login,
                                                      std::string_view store_id);

// Under the database mutex, held throughout: checks the live store is still the one prepared,
// swaps the build in (replace_database: a safety copy or nothing), links the PC, runs the
// fiscal recovery and writes the audit entry. Answers whether the audit entry was written.
// Every failure deletes the build; one after the swap leaves the restored database in place.
Result<bool, AppError> finish_cloud_restore(DbState& state, const PreparedCloudRestore& prepared,
                                            const BuiltCloudRestore& built, const RestoreActors& actors,
                                            const RestoreContext& ctx = {});

}  // namespace qiv
