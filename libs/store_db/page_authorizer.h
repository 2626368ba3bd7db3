// The statement authorizer for the page's own SQL (the local db_query and db_batch). The page
// reads and writes the store freely, but never needs what could lock the shop out of its data,
// copy it out in the clear or reshape the store, so the database refuses exactly that while
// the page's statement is prepared: the key pragmas and every cipher_ pragma, attaching or
// detaching a file (VACUUM and VACUUM INTO arrive as an attach), the functions counters may not
// call either, and every change of the schema outside the connection's temporary one (creating,
// dropping or altering a table, index, trigger, view or virtual table, and writable_schema).
// Everything else passes: the plan's own transaction statements, triggers, full-text search,
// reads of the attached catalogue, temporary tables, quick_check and the like.
// Installed only by the page's bridge commands, under the database mutex, for the span of one
// call. The native services (the catalogue attach, backups), the migrations and
// query_json_unguarded never run under it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/plan_step.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// The decision for one action, with the library's action code and arguments (null pointers
// for absent names): SQLITE_DENY for the statements above, SQLITE_OK for every other action.
int page_authorizer(int action, const char* name1, const char* name2, const char* database,
                    const char* accessor);

// The page's db_query: query_json_text with page_authorizer installed for the call. A refused
// statement fails before any of it runs, with PageRefused.
Result<std::string, StoreDbError> query_json_text_for_page(StoreConnection& conn, std::string_view sql,
                                                           const nlohmann::json& params, QueryMethod method);

// The page's db_batch: run_plan with page_authorizer installed for the call. A refused step
// fails the plan with PageRefused and nothing of the plan stays applied.
Result<std::vector<std::uint64_t>, StoreDbError> run_plan_for_page(StoreConnection& conn,
                                                                   std::span<const PlanStep> steps);

}  // namespace qiv
