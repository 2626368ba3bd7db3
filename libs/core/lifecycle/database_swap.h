// Putting a prepared database file in place of the live pharmacy.db: a safety copy of the
// current data first, the incoming file migrated, the new key's vault written beside the old
// one, then the swap itself (the only window with no open database) and the reopen. Callers
// (the file restore and the cloud restore) hold the database mutex for the whole call.
//
// Nothing live changes until a safety copy exists: when the pre-restore backup fails, a byte
// copy of pharmacy.db (and its -wal) is kept instead, and when that fails too the restore is
// refused with the live database still open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/backup/service.h"
#include "libs/core/common/app_error.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The restored backup's key and wraps, when its key is not this PC's.
struct NewKey {
  const DatabaseKey& key;
  const std::optional<std::string>& recovery_wrapped;
  const std::optional<std::string>& escrow_wrapped;
};

// Safety copy, migration of `incoming` (opened with `key_text`), the prepared vault when the
// key changes, then swap_in_database. Answers the safety copy's full path, or none when no
// database was open to copy.
Result<std::optional<std::string>, AppError> replace_database(DbState& state, const std::filesystem::path& incoming,
                                                              std::string_view key_text, const std::string& store_id,
                                                              const std::optional<NewKey>& new_key,
                                                              const BackupContext& ctx = {});

// The swap: the Warn line naming `safety_text`, the live connection checkpointed and closed,
// both files' -wal and -shm deleted, `incoming` renamed to pharmacy.db and the folder synced,
// the prepared vault (if any) committed, and the database opened for `store_id`. A failed
// rename removes the prepared vault file; from the close on, a failure leaves no open
// database (DATABASE_LOCKED) until the next open. A failed commit, or a stop between the two
// renames, leaves the prepared vault waiting: the next open installs it (keys/pending_keystore.h).
Result<void, AppError> swap_in_database(DbState& state, const std::filesystem::path& incoming,
                                        const std::string& store_id, const std::optional<PreparedKeystore>& vault,
                                        const std::optional<std::string>& safety_text, BackupFiles& files);

}  // namespace qiv
