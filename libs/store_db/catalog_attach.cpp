/*
 * Builds a read-only URI for a file and attaches it by running one prepared ATTACH with that URI
 * bound.
 */
#include "libs/store_db/catalog_attach.h"

#include "libs/store_db/file_uri.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {

std::string catalog_uri(const std::filesystem::path& path) { return file_uri(path) + "?mode=ro"; }

Result<void, StoreDbError> attach_catalog(StoreConnection& conn, const std::filesystem::path& path) {
  sqlite3* db = conn.handle();
  auto stmt = prepare_statement(db, "ATTACH DATABASE ?1 AS catalog KEY ''");
  if (!stmt.ok()) return err(std::move(stmt).error());
  std::string uri = catalog_uri(path);
  // SQLITE_STATIC makes no copy, so uri must stay unchanged through the step below.
  sqlite3_bind_text64(stmt.value().get(), 1, uri.data(), uri.size(), SQLITE_STATIC, SQLITE_UTF8);
  int rc = sqlite3_step(stmt.value().get());
  // ATTACH returns no rows, so SQLITE_DONE is the only success.
  if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  return {};
}

}  // namespace qiv
