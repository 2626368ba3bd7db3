// A counter's reads, write plans and main-PC commands, sent to its main PC over the link as
// if they had run here. Each call passes the link's gate first (a down or blocked link fails
// at once, sending nothing), takes its own share of the current client, and lets its outcome
// update the link. Called by the command layer on blocking threads; any number at once.
//
// Nothing here repeats a request or logs. A batch whose outcome is unknown (LAN_OUTCOME_UNKNOWN,
// LAN_TIMED_OUT) goes back unchanged: a new try by the page is a new request id, and the plan's
// own ids and expected counts keep a sale from being saved twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/counter/link.h"
#include "libs/lan/wire_records.h"
#include "libs/platform/result.h"
#include "libs/store_db/plan_step.h"

namespace qiv {

// db_query on the main PC: its answer unchanged (rows, a row or null, [] or nested arrays).
Result<nlohmann::json, AppError> forward_query_to_main(CounterLink& link, const std::string& sql,
                                                       const nlohmann::json& params, QueryMethod method);

// db_batch on the main PC under a new request id: each step's change count, in order.
// IO_ERROR "the main PC's answer was unreadable: {}" when the answer is not an array of
// non-negative integers (the link stays connected: the main PC did answer).
Result<std::vector<std::uint64_t>, AppError> forward_batch_to_main(CounterLink& link,
                                                                   const std::vector<PlanStep>& steps);

// One of the remote-callable commands on the main PC; any other name is MAIN_PC_ONLY without
// consulting the link.
Result<nlohmann::json, AppError> forward_call_to_main(CounterLink& link, std::string_view command,
                                                      const nlohmann::json& args);

// The steps as the batch route carries them: sql, params value by value, expectChanges as it
// is (absent stays absent).
std::vector<Step> plan_steps_to_wire(const std::vector<PlanStep>& steps);

// The change counts of a batch answer, or the reader's short description of the mismatch
// (never the answer's values).
Result<std::vector<std::uint64_t>, std::string> read_change_counts(const nlohmann::json& answer);

}  // namespace qiv
