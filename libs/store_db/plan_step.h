// The request shapes of the SQL bridge, shared by the page's commands, the native services
// and the LAN hub: how a query reads (QueryMethod) and one step of a write plan (PlanStep),
// with their decoders from JSON. A decoder's error is the reason text of an argument error;
// the command layer puts its "invalid args …" prefix in front.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"

namespace qiv {

// "all" and "values": every row; "get": the first row or null; "run": execute, answer [].
enum class QueryMethod { All, Get, Run, Values };

std::optional<QueryMethod> parse_query_method(std::string_view text);
std::string_view query_method_name(QueryMethod method);

struct PlanStep {
  std::string sql;
  nlohmann::json params = nlohmann::json::array();  // always an array
  std::optional<std::uint64_t> expect_changes;     // the exact count the step must change
};

// A JSON string naming a method; otherwise the reason text.
Result<QueryMethod, std::string> decode_query_method(const nlohmann::json& value);

// {"sql", "params"?, "expectChanges"?} (unknown keys ignored) or [sql, params, expectChanges].
// `params` absent means []; `expectChanges` absent or null means no guard. A non-string sql,
// a non-array params, or an expectChanges that is not a whole number from 0 to 2^64-1 is
// refused with the reason text.
Result<PlanStep, std::string> decode_plan_step(const nlohmann::json& value);

// An array of plan steps; the reason text of a bad step names its index.
Result<std::vector<PlanStep>, std::string> decode_plan_steps(const nlohmann::json& value);

}  // namespace qiv
