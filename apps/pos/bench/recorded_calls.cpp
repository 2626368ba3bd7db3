/*
 * Turns the JSON of recorded calls into typed cases, one function per level: read_recorded_cases
 * walks cases and runs, call tells a read from a plan, and statement takes the SQL and its
 * parameters. The first malformed element ends the reading: its error text is passed up, gains the
 * file and case name, and no partial list is returned.
 */
#include "apps/pos/bench/recorded_calls.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace qiv::bench {
namespace {

using nlohmann::json;

std::optional<ReadMethod> read_method(const std::string& text) {
  if (text == "get") return ReadMethod::Get;
  // "run" executes the statement to its end, as reading every row does.
  if (text == "all" || text == "values" || text == "run") return ReadMethod::All;
  return std::nullopt;
}

Result<RawStatement, std::string> statement(const json& value) {
  if (!value.is_object() || !value.contains("sql") || !value["sql"].is_string()) {
    return err(std::string("a call or step without its sql text"));
  }
  // A statement without "params" is treated as having an empty list.
  auto params = raw_values(value.value("params", json::array()));
  if (!params) return err("parameters that cannot be bound: " + value.value("params", json::array()).dump());
  RawStatement s{value["sql"].get<std::string>(), std::move(*params), std::nullopt};
  // Only a JSON integer sets the expectation; with 1.0 or "1" it stays empty, and any number of
  // changed rows is then accepted.
  if (value.contains("expectChanges") && value["expectChanges"].is_number_integer()) {
    s.expect_changes = value["expectChanges"].get<std::int64_t>();
  }
  return s;
}

Result<RecordedCall, std::string> call(const json& value) {
  // The object test comes first because value() throws on other types; a non-object gets an empty
  // kind and ends at the last error below.
  const std::string kind = value.is_object() ? value.value("kind", "") : "";
  if (kind == "query") {
    auto s = statement(value);
    if (!s.ok()) return err(std::move(s).error());
    auto method = read_method(value.value("method", ""));
    if (!method) return err("an unknown query method: " + value.value("method", json()).dump());
    std::optional<std::int64_t> rows;
    if (value.contains("rows") && value["rows"].is_number_integer()) rows = value["rows"].get<std::int64_t>();
    return RecordedCall(RecordedRead{*method, std::move(s).value(), rows});
  }
  if (kind == "batch" && value.contains("steps") && value["steps"].is_array()) {
    RecordedPlan plan;
    for (const json& step : value["steps"]) {
      auto s = statement(step);
      if (!s.ok()) return err(std::move(s).error());
      plan.steps.push_back(std::move(s).value());
    }
    return RecordedCall(std::move(plan));
  }
  // Also reached by a batch whose "steps" is absent or not an array. The dump is cut to 200 bytes,
  // as a recorded batch can be long.
  return err("a call that is neither a query nor a batch: " + value.dump().substr(0, 200));
}

}  // namespace

bool writes(const RecordedCase& c) {
  for (const RecordedRun& run : c.runs) {
    for (const RecordedCall& call : run) {
      if (std::holds_alternative<RecordedPlan>(call)) return true;
    }
  }
  return false;
}

Result<std::vector<RecordedCase>, std::string> read_recorded_cases(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return err(file.string() + ": cannot be read");
  // With exceptions turned off, bad JSON gives a discarded value, which the next test refuses.
  json root = json::parse(in, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("cases") || !root["cases"].is_array()) {
    return err(file.string() + ": not a file of recorded cases");
  }
  // Cases, runs and calls keep their positions: sale_commit_bench looks up the same indexes in the
  // raw JSON, so skipping or reordering an element here would pair a plan with another's
  // arguments.
  std::vector<RecordedCase> cases;
  for (const json& c : root["cases"]) {
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("runs") ||
        !c["runs"].is_array() || c["runs"].empty()) {
      return err(file.string() + ": a case without its name or runs");
    }
    RecordedCase recorded{c["name"].get<std::string>(), {}};
    // A negative or fractional count is not unsigned, so rounds stays 0.
    if (c.contains("rounds") && c["rounds"].is_number_unsigned()) recorded.rounds = c["rounds"].get<std::size_t>();
    recorded.prepare_once = c.contains("prepareOnce") && c["prepareOnce"].is_boolean() && c["prepareOnce"].get<bool>();
    for (const json& run : c["runs"]) {
      if (!run.is_array() || run.empty()) return err(file.string() + ": " + recorded.name + ": an empty run");
      RecordedRun calls;
      for (const json& value : run) {
        auto parsed = call(value);
        if (!parsed.ok()) return err(file.string() + ": " + recorded.name + ": " + parsed.error());
        calls.push_back(std::move(parsed).value());
      }
      recorded.runs.push_back(std::move(calls));
    }
    cases.push_back(std::move(recorded));
  }
  return cases;
}

}  // namespace qiv::bench
