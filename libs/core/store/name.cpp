/*
 * Looks the name up by the open database's store id and answers empty text for any failure.
 */
#include "libs/core/store/name.h"

#include "libs/store_db/service_queries.h"

namespace qiv {

std::string store_name_setting(DbState& db) {
  if (!database_open(db)) return {};
  auto name = query_store_name(*db.connection, *db.store_id);
  if (!name.ok() || !name.value().found()) return {};
  return name.value().value();
}

}  // namespace qiv
