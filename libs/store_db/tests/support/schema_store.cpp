/*
 * Prepares migrated databases for schema tests and supplies both sides of their comparisons: the
 * sqlite_master rows a database really has and the tables the declared JSON describes.
 * migrated_store opens a file and passes it to migrate, which runs a prefix of the embedded
 * migrations. Problems are recorded as non-fatal gtest failures, so a caller still has to check
 * for a null, false or empty result before going on.
 */
#include "libs/store_db/tests/support/schema_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "libs/store_db/migration_runner.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv::testing {

std::span<const Migration> embedded_prefix(std::size_t count) {
  std::span<const Migration> all = embedded_migrations();
  // The clamp is required because span::first past the end is undefined, and the default count is
  // the largest size_t. With 5 migrations, that default yields 5, a count of 3 yields the first 3,
  // and 0 yields an empty span.
  return all.first(std::min(count, all.size()));
}

bool migrate(StoreConnection& conn, std::size_t count) {
  auto applied = run_migrations(conn, embedded_prefix(count));
  EXPECT_TRUE(applied.ok()) << (applied.ok() ? "" : applied.error().message());
  return applied.ok();
}

std::unique_ptr<StoreConnection> migrated_store(const std::filesystem::path& path, std::size_t count) {
  auto conn = open_store(path);
  // The null test must come first, since migrate takes a reference. When migrating fails, the open
  // connection is dropped with conn.
  if (!conn || !migrate(*conn, count)) return nullptr;
  return conn;
}

const nlohmann::ordered_json& declared_schema() {
  // Parsed once, on first use, and kept until the process ends, so references into it from
  // declared_table stay valid between calls.
  static const nlohmann::ordered_json schema = [] {
    std::ifstream in(std::filesystem::path(QIV_SOURCE_DIR) / "migrations/meta/declared-schema.json");
    return nlohmann::ordered_json::parse(in, nullptr, /*allow_exceptions=*/false);
  }();
  return schema;
}

const nlohmann::ordered_json& declared_table(std::string_view name) {
  // Static because a reference to it is returned.
  static const nlohmann::ordered_json missing = nlohmann::ordered_json::object();
  for (const auto& table : declared_schema()["tables"]) {
    if (table["name"] == name) return table;
  }
  ADD_FAILURE() << "no declared table " << name;
  return missing;
}

std::vector<std::string> declared_column_names(std::string_view table) {
  std::vector<std::string> names;
  for (const auto& column : declared_table(table)["columns"]) names.push_back(column["name"]);
  return names;
}

nlohmann::ordered_json schema_rows(StoreConnection& conn) {
  auto r = query_json_unguarded(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name",
                                nlohmann::json::array(), QueryMethod::All);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (!r.ok()) return out;
  // Each row is an array in SELECT order, so indexes 0 to 3 must follow the column list above. The
  // sql value is null for indexes SQLite creates by itself.
  for (const auto& row : r.value()) {
    out.push_back({{"type", row[0]}, {"name", row[1]}, {"tbl_name", row[2]}, {"sql", row[3]}});
  }
  return out;
}

std::filesystem::path snapshot_path() {
  return std::filesystem::path(QIV_SOURCE_DIR) / "migrations/meta/schema-snapshot.json";
}

std::string plan_error(StoreConnection& conn, const std::vector<PlanStep>& steps) {
  auto r = run_plan(conn, steps);
  return r.ok() ? std::string() : r.error().message();
}

std::string step_error(StoreConnection& conn, std::string sql, nlohmann::json params) {
  return plan_error(conn, {PlanStep{std::move(sql), std::move(params), std::nullopt}});
}

std::string db_error(std::string_view text) { return "database error: " + std::string(text); }

}  // namespace qiv::testing
