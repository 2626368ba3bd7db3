// Write plans as a counter's page sends them, for the hub tests: steps, a sale of the fixture's
// batch, and the hub's answers as short texts. Test support only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/lan/lan_error.h"
#include "libs/lan/wire_records.h"
#include "libs/platform/result.h"
#include "libs/store_db/plan_step.h"

namespace qiv::testing {

// A step that must change exactly `expect` rows (none: any number).
Step step(std::string sql, nlohmann::json params = nlohmann::json::array(),
          std::optional<std::int64_t> expect = 1);

// A sale of `qty` tablets of the fixture's batch from counter dev-a: the sale, its line, the
// stock movement (-qty) and the audit row; ids are `sale_id` and sale_id + "-l1", "-m1", "-a".
std::vector<Step> sale(const std::string& sale_id, std::int64_t qty = 2);

BatchRequest request(std::string request_id, std::vector<Step> steps);

// The steps as the store database runs them.
std::vector<PlanStep> plan_steps(const std::vector<Step>& steps);

// The answer as compact JSON text, or "<code> <message>".
std::string answer(const Result<nlohmann::ordered_json, LanError>& result);

}  // namespace qiv::testing
