// Once-only write plans from counters. A counter that lost the answer to a plan cannot know
// whether it ran, so it sends the same plan again under the same request id; the hub applies
// each id at most once and answers every repetition with the first application's counts.
//
// HubHandler::batch checks everything it can before taking the database mutex (the request id,
// the guard on every step, the expected counts), then, under that mutex: prunes ids older than
// a day (at most once an hour), answers LAN_NOT_READY without an open database, replays the
// stored counts of an id this counter already used, and otherwise applies the plan with
// apply_batch_once. A request id is recorded exactly when its plan took effect.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/plan_step.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// On the locked connection, in one transaction: BEGIN IMMEDIATE; the steps with the counter
// authorizer installed for them alone; the record of the request id with the counts as compact
// JSON ("[1,0,2]"), written by the hub outside the authorizer; COMMIT. Any failure, the commit's
// too, rolls everything back, the record included, and answers the store error.
Result<std::vector<std::uint64_t>, StoreDbError> apply_batch_once(StoreConnection& conn,
                                                                  std::span<const PlanStep> steps,
                                                                  std::string_view request_id,
                                                                  std::string_view device_id, std::int64_t now);

}  // namespace qiv
