// Opening the live store database: the key from the vault (a keystore that a stopped restore
// left waiting installed first, keys/pending_keystore.h), stray store files set aside where a
// new database is to be made, the keyed connection, pending migrations (after a pre-update
// backup), the catalogue, the store-id binding, and the swap of the new connection into the
// database state. The caller holds the database mutex. `startup` calls it at every boot; the
// restore flows pass the store id the restored file must carry.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/migrations.h"

namespace qiv {

// Whatever fails before the install leaves `connection` and `store_id` as they were. A failure
// is logged once as an Error under qiv::db with its code and sentence (a failed migration by
// its own line).
Result<void, AppError> open_database(DbState& state, const std::optional<std::string>& expected_store_id,
                                     std::span<const Migration> migrations = embedded_migrations());

// The answer of `startup`.
struct StartupReady {
  std::string store_id;
};
struct StartupNoStore {};
struct StartupCounter {
  std::string code;
  std::string message;
};
using StartupResult = std::variant<StartupReady, StartupNoStore, StartupCounter>;

// {"status":"ready","storeId":…} | {"status":"noStore"} | {"status":"counter","code":…,"message":…}
nlohmann::ordered_json startup_result_json(const StartupResult& result);

}  // namespace qiv
