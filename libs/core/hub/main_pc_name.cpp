/*
 * Looks up the name of the store's main device and keeps a missing row (an empty optional) apart
 * from a failed read (an error), because pairing uses the default name for the first but stops on
 * the second.
 */
#include "libs/core/hub/main_pc_name.h"

#include <utility>

#include "libs/store_db/service_queries.h"

namespace qiv {

Result<std::optional<std::string>, StoreDbError> read_main_pc_name(StoreConnection& conn, const std::string& store_id) {
  const ServiceParam store[] = {store_id};
  auto row = query_one<std::string>(conn,
                                    "SELECT name FROM devices WHERE store_id = ?1 AND kind = 'main' AND deleted_at IS NULL",
                                    store, [](const ServiceRow& r) { return r.text(0); });
  if (!row.ok()) return err(std::move(row).error());
  if (!row.value().found()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(row).value().value());
}

}  // namespace qiv
