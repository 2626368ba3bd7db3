// Attaching the written-out catalogue (catalog.db) to a store connection, read-only and
// unencrypted, under the schema name `catalog`.
#pragma once

#include <filesystem>
#include <string>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// The file's URI (file_uri.h), then "?mode=ro".
std::string catalog_uri(const std::filesystem::path& path);

// "ATTACH DATABASE ?1 AS catalog KEY ''" with ?1 = catalog_uri(path).
Result<void, StoreDbError> attach_catalog(StoreConnection& conn, const std::filesystem::path& path);

}  // namespace qiv
