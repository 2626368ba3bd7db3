/*
 * Turns JSON into plan steps and query methods, answering a bad value with a plain text message
 * rather than an exception. A list of steps is decoded one element at a time, each through the
 * same field decoders whether it came as an object or as a three-element array. The first failure
 * ends the decoding, so a caller gets either the whole list or one message. No SQL is looked at
 * here: only the JSON shape is checked.
 */
#include "libs/store_db/plan_step.h"

#include "libs/platform/utf8_prefix.h"
#include "libs/store_db/json_describe.h"

namespace qiv {
namespace {

Result<std::string, std::string> decode_sql(const nlohmann::json& v) {
  if (!v.is_string()) return err(invalid_type_text(v, "a string"));
  return v.get<std::string>();
}

Result<nlohmann::json, std::string> decode_params(const nlohmann::json& v) {
  if (!v.is_array()) return err(invalid_type_text(v, "a sequence"));
  return v;
}

// Null means no expectation, which differs from 0, an expectation of zero changes.
Result<std::optional<std::uint64_t>, std::string> decode_expect_changes(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::uint64_t>();
  if (v.is_number_unsigned()) return std::optional<std::uint64_t>(v.get<std::uint64_t>());
  // The unsigned test above must come first, since the library counts unsigned numbers as integers
  // too. What gets here is stored signed: -1 is refused, while a 5 built in code from a signed int
  // passes. A float such as 3.0 is neither and falls through to the type error.
  if (v.is_number_integer()) {
    std::int64_t n = v.get<std::int64_t>();
    if (n >= 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
    return err("invalid value: " + describe_json_value(v) + ", expected u64");
  }
  return err(invalid_type_text(v, "u64"));
}

}  // namespace

// The match is exact and case-sensitive: "All" answers none.
std::optional<QueryMethod> parse_query_method(std::string_view text) {
  if (text == "all") return QueryMethod::All;
  if (text == "get") return QueryMethod::Get;
  if (text == "run") return QueryMethod::Run;
  if (text == "values") return QueryMethod::Values;
  return std::nullopt;
}

std::string_view query_method_name(QueryMethod method) {
  switch (method) {
    case QueryMethod::All: return "all";
    case QueryMethod::Get: return "get";
    case QueryMethod::Run: return "run";
    case QueryMethod::Values: return "values";
  }
  return "all";
}

Result<QueryMethod, std::string> decode_query_method(const nlohmann::json& value) {
  if (!value.is_string()) return err(invalid_type_text(value, "a string"));
  const std::string& text = value.get_ref<const std::string&>();
  if (auto m = parse_query_method(text)) return *m;
  return err("unknown variant `" + utf8_prefix(text) + "`, expected one of `all`, `get`, `run`, `values`");
}

Result<PlanStep, std::string> decode_plan_step(const nlohmann::json& value) {
  PlanStep step;
  if (value.is_object()) {
    auto sql_it = value.find("sql");
    if (sql_it == value.end()) return err(std::string("missing field `sql`"));
    auto sql = decode_sql(*sql_it);
    if (!sql.ok()) return err(std::move(sql).error());
    step.sql = std::move(sql).value();
    // An absent `params` keeps the step's default, but an explicit null is refused as not an
    // array. Keys other than the three read here are ignored.
    if (auto it = value.find("params"); it != value.end()) {
      auto params = decode_params(*it);
      if (!params.ok()) return err(std::move(params).error());
      step.params = std::move(params).value();
    }
    if (auto it = value.find("expectChanges"); it != value.end()) {
      auto expect = decode_expect_changes(*it);
      if (!expect.ok()) return err(std::move(expect).error());
      step.expect_changes = expect.value();
    }
    return step;
  }
  if (value.is_array()) {
    // The array form has no optional places: a step without an expectation still writes null
    // third, and ["SELECT 1", []] fails with "invalid length 2".
    if (value.size() != 3) {
      return err("invalid length " + std::to_string(value.size()) + ", expected [sql, params, expectChanges]");
    }
    auto sql = decode_sql(value[0]);
    if (!sql.ok()) return err(std::move(sql).error());
    auto params = decode_params(value[1]);
    if (!params.ok()) return err(std::move(params).error());
    auto expect = decode_expect_changes(value[2]);
    if (!expect.ok()) return err(std::move(expect).error());
    step.sql = std::move(sql).value();
    step.params = std::move(params).value();
    step.expect_changes = expect.value();
    return step;
  }
  return err(invalid_type_text(value, "a plan step (an object or [sql, params, expectChanges])"));
}

Result<std::vector<PlanStep>, std::string> decode_plan_steps(const nlohmann::json& value) {
  if (!value.is_array()) return err(invalid_type_text(value, "a sequence"));
  std::vector<PlanStep> steps;
  steps.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto step = decode_plan_step(value[i]);
    // The index counts from 0, so a bad second step reads "step 1: ...".
    if (!step.ok()) return err("step " + std::to_string(i) + ": " + std::move(step).error());
    steps.push_back(std::move(step).value());
  }
  return steps;
}

}  // namespace qiv
