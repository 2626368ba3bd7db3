/*
 * Carries queries, write batches and commands from a counter to its main PC. Each forwarding
 * function asks link_ready first, sends on its share from current_client, and hands the outcome to
 * apply_link_result, which updates the link's state before the value or error goes back. Batches
 * add a conversion on either side, plan_steps_to_wire before sending and read_change_counts after,
 * and neither conversion touches the link.
 */
#include "libs/core/counter/forward.h"

#include <utility>

#include "libs/core/common/ids.h"
#include "libs/core/counter/routes.h"

namespace qiv {
namespace {

// A JSON value named by its kind alone: the main PC's answer is never repeated to the page.
const char* kind_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    // The JSON library's parser stores non-negative integers as unsigned, but a value built from a
    // signed integer has this type whatever its sign, so the sign is checked.
    case nlohmann::json::value_t::number_integer:
      return v.get<std::int64_t>() < 0 ? "negative integer" : "integer";
    case nlohmann::json::value_t::number_unsigned: return "integer";
    case nlohmann::json::value_t::number_float: return "floating point";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::vector<Step> plan_steps_to_wire(const std::vector<PlanStep>& steps) {
  std::vector<Step> wire;
  wire.reserve(steps.size());
  for (const PlanStep& s : steps) {
    Step step;
    step.sql = s.sql;
    // Starting from an array makes a step without parameters travel as [] rather than null.
    step.params = nlohmann::json::array();
    for (const auto& value : s.params) step.params.push_back(value);
    if (s.expect_changes) step.expect_changes = static_cast<std::int64_t>(*s.expect_changes);
    wire.push_back(std::move(step));
  }
  return wire;
}

Result<std::vector<std::uint64_t>, std::string> read_change_counts(const nlohmann::json& answer) {
  if (!answer.is_array()) {
    return err(std::string("invalid type: ") + kind_of(answer) + ", expected a sequence of change counts");
  }
  std::vector<std::uint64_t> counts;
  counts.reserve(answer.size());
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const nlohmann::json& v = answer[i];
    // The signed case is accepted too when it is not negative. For [1, 0, -2] the loop stops at
    // element 2 with "negative integer" and the two counts already read are dropped; 1.0 is
    // refused as floating point. An empty array gives an empty list.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
      counts.push_back(v.get<std::uint64_t>());
      continue;
    }
    return err("invalid value at element " + std::to_string(i) + ": " + kind_of(v) +
               ", expected an unsigned 64-bit integer");
  }
  return counts;
}

Result<nlohmann::json, AppError> forward_query_to_main(CounterLink& link, const std::string& sql,
                                                       const nlohmann::json& params, QueryMethod method) {
  auto ready = link_ready(link);
  if (!ready.ok()) return err(std::move(ready).error());
  QueryRequest request{sql, nlohmann::json::array(), std::string(query_method_name(method))};
  // Copying the values one by one always yields an array: null becomes [], a single scalar becomes
  // a one-element array, and an object would lose its member names.
  for (const auto& value : params) request.params.push_back(value);
  // The temporary share lives until the end of this statement, so the client survives the request
  // even if a move replaces link.client meanwhile.
  return apply_link_result(link, current_client(link)->query(request));
}

Result<std::vector<std::uint64_t>, AppError> forward_batch_to_main(CounterLink& link,
                                                                   const std::vector<PlanStep>& steps) {
  auto ready = link_ready(link);
  if (!ready.ok()) return err(std::move(ready).error());
  // A new id for every call: the same plan forwarded twice is two requests for the hub.
  auto request_id = new_uuid_v7();
  if (!request_id.ok()) return err(AppError::io(std::move(request_id).error()));
  BatchRequest request{std::move(request_id).value(), plan_steps_to_wire(steps)};
  auto answer = apply_link_result(link, current_client(link)->batch(request));
  if (!answer.ok()) return err(std::move(answer).error());
  auto counts = read_change_counts(answer.value());
  // The main PC has already answered the batch at this point, so this error does not mean that
  // nothing was written.
  if (!counts.ok()) return err(AppError::io("the main PC's answer was unreadable: " + counts.error()));
  return std::move(counts).value();
}

Result<nlohmann::json, AppError> forward_call_to_main(CounterLink& link, std::string_view command,
                                                      const nlohmann::json& args) {
  if (!is_remote_callable_command(command)) return err(AppError::main_pc_only());
  auto ready = link_ready(link);
  if (!ready.ok()) return err(std::move(ready).error());
  return apply_link_result(link, current_client(link)->call(CallRequest{std::string(command), args}));
}

}  // namespace qiv
