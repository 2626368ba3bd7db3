// This PC's cloud login: the DeviceCredentials sealed to the machine in cloud.json. "Linked"
// means, everywhere, that the file loads and belongs to the store whose database is open.
// Loading tells no failure apart and logs nothing: a missing, unreadable, foreign or damaged
// file, another store's login, or no open store all mean "not linked". Called with the database
// mutex held; nothing caches the login, each user loads it again. The cloud link writes it.
#pragma once

#include <optional>

#include "libs/core/common/app_error.h"
#include "libs/core/records/cloud.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The envelope {"version", "sealed"} or [version, sealed] (version any unsigned 32-bit
// integer, hex of either case), read by the strict record rules; the unsealed text read as
// DeviceCredentials (object or array of four strings); its storeId equal to the open store's
// id byte for byte. The unsealed text is zeroed on every path.
std::optional<DeviceCredentials> load_cloud_credentials(const DbState& state);

// Seals the login's compact JSON form into cloud.json ({"version":1,"sealed":"<lowercase hex>"},
// through cloud.json.tmp and a rename), replacing an earlier login. DATABASE_LOCKED without an
// open store, STORE_MISMATCH for another store's login (nothing written); VAULT_ERROR when the
// seal fails, IO_ERROR when the write or the rename does: the earlier file stays whole. The
// plain text is zeroed on every path.
Result<void, AppError> write_cloud_credentials(const DbState& state, const DeviceCredentials& credentials);

}  // namespace qiv
