// Shared pieces of the store schema tests: a database opened as the app opens it and migrated
// by the runner from the embedded set, the typed schema's declaration of every table
// (migrations/meta/declared-schema.json), the schema snapshot, and one-statement plans.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/store_db/connection.h"
#include "libs/store_db/migrations.h"
#include "libs/store_db/plan_step.h"

namespace qiv::testing {

// The first `count` embedded migrations (all of them by default).
std::span<const Migration> embedded_prefix(std::size_t count = std::numeric_limits<std::size_t>::max());

// A keyed database at `path` migrated by the runner with embedded_prefix(count); the test
// fails (and null is answered) when opening or migrating fails.
std::unique_ptr<StoreConnection> migrated_store(const std::filesystem::path& path,
                                                std::size_t count = std::numeric_limits<std::size_t>::max());

// Runs the remaining migrations of `count` on an open database; false (and a failed test)
// when the runner fails.
bool migrate(StoreConnection& conn, std::size_t count = std::numeric_limits<std::size_t>::max());

// The declared schema, parsed keeping key order; declared_table() of an unknown name fails the test.
const nlohmann::ordered_json& declared_schema();
const nlohmann::ordered_json& declared_table(std::string_view name);

// The declared column names of a table, in declared order.
std::vector<std::string> declared_column_names(std::string_view table);

// sqlite_master as the snapshot holds it: {type, name, tbl_name, sql} sorted by type and name.
nlohmann::ordered_json schema_rows(StoreConnection& conn);
std::filesystem::path snapshot_path();

// Runs the steps as one plan through run_plan: "" on success, else the error's sentence
// ("database error: …").
std::string plan_error(StoreConnection& conn, const std::vector<PlanStep>& steps);
std::string step_error(StoreConnection& conn, std::string sql,
                       nlohmann::json params = nlohmann::json::array());

// "database error: " + text: how a refused statement arrives through a plan.
std::string db_error(std::string_view text);

}  // namespace qiv::testing
