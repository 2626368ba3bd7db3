// A keystore left waiting as keystore.json.tmp, settled when the store is opened. A restore
// with another key renames its database into place first and its prepared keystore over
// keystore.json second; a stop between the two (a kill, a power cut) leaves a database that
// only the waiting keystore opens, and every start would answer DB_WRONG_KEY. A vault write cut
// short leaves the same name behind, holding the current key.
//
// The opening calls this with the key of keystore.json, under the database mutex, before
// anything else writes the vault (a vault write reuses the temporary file's name):
// - no waiting file, or no database with content yet: nothing is done;
// - the database opens with the current key: the waiting file is stale and is removed;
// - it opens only with the waiting file's key: that file is renamed over keystore.json, the
//   folder synced and a Warn logged under qiv::vault, and its key is answered;
// - it opens with neither: nothing is touched, and the opening goes on to its DB_WRONG_KEY.
#pragma once

#include <filesystem>

#include "libs/core/common/app_error.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The key that opens `database`: `current`, or the waiting keystore's once it is installed.
// A waiting keystore that opens the store but cannot be renamed into place answers its
// VAULT_ERROR, and stays for the next start.
Result<DatabaseKey, AppError> settle_pending_keystore(const KeyVault& vault, const std::filesystem::path& database,
                                                      DatabaseKey current);

}  // namespace qiv
