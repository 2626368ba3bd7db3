// The write path of the SQL bridge: a plan of statements applied all or nothing, each with an
// optional guard on the number of rows it changes. The page's db_batch (under its authorizer,
// page_authorizer.h), the native services and the LAN hub (for counters' plans, inside its own
// transaction) use it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/plan_step.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// BEGIN IMMEDIATE, run_plan_steps, COMMIT; any failure (the commit's too) rolls the whole
// plan back. An empty plan commits an empty transaction and answers [].
Result<std::vector<std::uint64_t>, StoreDbError> run_plan(StoreConnection& conn,
                                                          std::span<const PlanStep> steps);

// The step loop alone, for a caller that holds its own transaction and ends it itself. Each
// step is prepared afresh with exactly its parameters (see bridge_statement.h) and executed
// once (a produced row fails the plan); its count is the rows the statement itself changed,
// rows written by triggers not included. A step whose count differs from its expectChanges
// fails with GuardFailed{index from 0, expected, actual}.
Result<std::vector<std::uint64_t>, StoreDbError> run_plan_steps(StoreConnection& conn,
                                                                std::span<const PlanStep> steps);

}  // namespace qiv
