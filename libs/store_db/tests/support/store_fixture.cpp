/*
 * Gives tests a temporary folder, a keyed connection and short SQL helpers that turn a failed call
 * into a non-fatal gtest failure. Because the test keeps running after such a failure, open_store,
 * rows and scalar answer null, which callers must expect. dump_database builds on rows to capture
 * a database as one comparable JSON value.
 */
#include "libs/store_db/tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::testing {

TempDir::TempDir() {
  char tmpl[] = "/tmp/qiv-store-db-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl has to be a writable array and is copied
  // to path_ only afterwards.
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without a filesystem exception, which must
  // not leave a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::unique_ptr<StoreConnection> open_store(const std::filesystem::path& path, const std::string& key) {
  auto opened = open_keyed_database(path, key);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message());
  if (!opened.ok()) return nullptr;
  return std::move(opened).value();
}

void exec_ok(StoreConnection& conn, std::string_view sql) {
  auto r = exec_batch(conn.handle(), sql);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message()) << "\n" << sql;
}

nlohmann::json rows(StoreConnection& conn, std::string_view sql, const nlohmann::json& params) {
  auto r = query_json_unguarded(conn, sql, params, QueryMethod::All);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message()) << "\n" << sql;
  if (!r.ok()) return nullptr;
  // Going through text yields a plain nlohmann::json, whichever JSON type the query returns.
  return nlohmann::json::parse(r.value().dump());
}

nlohmann::json scalar(StoreConnection& conn, std::string_view sql) {
  nlohmann::json all = rows(conn, sql);
  // A failed query and one without rows both end here as null, the same answer as a stored SQL
  // NULL.
  if (!all.is_array() || all.empty()) return nullptr;
  return all[0][0];
}

nlohmann::json dump_database(StoreConnection& conn) {
  nlohmann::json dump;
  nlohmann::json schema =
      rows(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  dump["schema"] = schema;
  for (const auto& entry : schema) {
    if (entry[0] != "table" || entry[3].is_null()) continue;
    std::string name = entry[1];
    std::string sql = entry[3];
    // SQLite's own tables and virtual tables add no rows to the dump; they appear only under
    // "schema".
    if (name.starts_with("sqlite_") || sql.starts_with("CREATE VIRTUAL")) continue;
    // Quoted as an SQL identifier with inner quotes doubled, so a table named a"b is selected as
    // "a""b".
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    // Sorting by the first column keeps row order from depending on how SQLite happens to scan the
    // table.
    dump["rows"][name] = rows(conn, "SELECT * FROM " + quoted + " ORDER BY 1");
  }
  return dump;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qiv::testing
