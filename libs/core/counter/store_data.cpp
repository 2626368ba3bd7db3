#include "libs/core/counter/store_data.h"

#include "libs/core/common/data_dir.h"
#include "libs/core/common/private_file.h"
#include "libs/core/keys/vault.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// True when the store_id row is there or cannot be looked for.
bool holds_store_id(StoreConnection& conn) {
  auto row = query_app_meta_text(conn, "store_id");
  return !row.ok() || row.value().found();
}

// The closed file, looked into without the live database's opening sequence, which would
// set the journal mode and write to the file.
bool closed_file_holds_store(const DbState& state) {
  const std::filesystem::path file = database_path(state.data_dir);
  auto exists = path_exists(file);
  if (!exists.ok()) return true;
  if (!exists.value()) return false;
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) return true;
  SecretString literal = key_literal(key.value());
  auto conn = open_keyed_database_read_only(file, literal.view());
  if (!conn.ok()) return true;
  return holds_store_id(*conn.value());
}

}  // namespace

bool has_store_data(const DbState& state) {
  if (state.store_id) return true;
  if (state.connection) return holds_store_id(*state.connection);
  return closed_file_holds_store(state);
}

}  // namespace qiv
