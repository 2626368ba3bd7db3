#include "libs/core/hub/batch.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "libs/core/hub/errors.h"
#include "libs/core/hub/handler.h"
#include "libs/lan/statement_guard.h"
#include "libs/platform/unicode_text.h"
#include "libs/store_db/counter_authorizer.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

constexpr std::size_t kMaxRequestIdBytes = 64;
constexpr std::int64_t kPruneInterval = 3'600'000;  // ms: at most one prune in this time
constexpr std::int64_t kKeepApplied = 86'400'000;   // ms: an applied id is answered for a day

// The request id without the white space around it, when it is 1 to 64 of A-Z, a-z, 0-9, "_", "-".
std::optional<std::string_view> valid_request_id(std::string_view raw) {
  const std::string_view id = trim_white_space(raw);
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  if (id.empty() || id.size() > kMaxRequestIdBytes || !std::all_of(id.begin(), id.end(), allowed)) {
    return std::nullopt;
  }
  return id;
}

std::string counts_text(const std::vector<std::uint64_t>& counts) { return nlohmann::json(counts).dump(); }

struct AppliedRequest {
  std::string device_id;
  std::string result_json;
};

}  // namespace

Result<std::vector<std::uint64_t>, StoreDbError> apply_batch_once(StoreConnection& conn,
                                                                  std::span<const PlanStep> steps,
                                                                  std::string_view request_id,
                                                                  std::string_view device_id, std::int64_t now) {
  sqlite3* db = conn.handle();
  // The hub's own statements run outside the authorizer and the bridge's refusal of
  // transaction control, which apply to the counter's steps only.
  if (auto begun = exec_batch(db, "BEGIN IMMEDIATE"); !begun.ok()) return err(std::move(begun).error());
  auto counts = [&] {
    AuthorizerGuard guard = install_counter_authorizer(conn);
    return run_plan_steps(conn, steps);
  }();
  if (counts.ok()) {
    const ServiceParam record[] = {std::string(request_id), std::string(device_id), now, counts_text(counts.value())};
    auto recorded = execute_with_params(
        conn,
        "INSERT INTO lan_applied_requests (request_id, device_id, applied_at, result_json) VALUES (?1, ?2, ?3, ?4)",
        record);
    if (!recorded.ok()) counts = err(std::move(recorded).error());
  }
  if (counts.ok()) {
    if (auto committed = exec_batch(db, "COMMIT"); !committed.ok()) counts = err(std::move(committed).error());
  }
  if (!counts.ok()) rollback_if_open(db);
  return counts;
}

void HubHandler::prune_applied_requests(DbState& state, std::int64_t now) {
  std::lock_guard lock(last_prune_mutex_);
  if (now - last_prune_ < kPruneInterval) return;
  last_prune_ = now;
  if (!database_open(state)) return;
  const ServiceParam cutoff[] = {now - kKeepApplied};
  // A failed prune is tried again an hour later; the batch goes on either way.
  (void)execute_with_params(*state.connection, "DELETE FROM lan_applied_requests WHERE applied_at < ?1", cutoff);
}

Result<nlohmann::ordered_json, LanError> HubHandler::batch(const CounterIdentity& identity,
                                                           const BatchRequest& request) {
  // Everything that needs no database is checked before the database mutex is taken.
  const std::optional<std::string_view> request_id = valid_request_id(request.request_id);
  if (!request_id) return err(lan_error("LAN_BAD_REQUEST", "bad request id"));
  std::vector<PlanStep> steps;
  steps.reserve(request.steps.size());
  for (const Step& step : request.steps) {
    if (auto guarded = check_counter_statement(step.sql); !guarded.ok()) {
      return err(report_refused_statement(identity, "batch", guarded.error()));
    }
    if (step.expect_changes && *step.expect_changes < 0) {
      return err(lan_error("LAN_BAD_REQUEST", "bad expected change count"));
    }
    std::optional<std::uint64_t> expect;
    if (step.expect_changes) expect = static_cast<std::uint64_t>(*step.expect_changes);
    steps.push_back(PlanStep{step.sql, step.params, expect});
  }
  const std::int64_t now = hub_now_ms(clock_);

  std::lock_guard db_lock(db_->mutex);
  DbState& state = db_->state;
  prune_applied_requests(state, now);
  if (!database_open(state)) return err(lan_not_ready_error());
  StoreConnection& conn = *state.connection;

  const ServiceParam key[] = {std::string(*request_id)};
  auto applied = query_one<AppliedRequest>(
      conn, "SELECT device_id, result_json FROM lan_applied_requests WHERE request_id = ?1", key,
      [](const ServiceRow& row) -> Result<AppliedRequest, StoreDbError> {
        auto device = row.text(0);
        if (!device.ok()) return err(std::move(device).error());
        auto result = row.text(1);
        if (!result.ok()) return err(std::move(result).error());
        return AppliedRequest{std::move(device).value(), std::move(result).value()};
      });
  // A lookup that fails is not an answer: the plan is applied, and the record's primary key
  // still keeps an id from being applied twice.
  if (applied.ok() && applied.value().found()) {
    const AppliedRequest& row = applied.value().value();
    if (row.device_id != identity.device_id) return err(lan_error("LAN_BAD_REQUEST", "request id already used"));
    try {
      return nlohmann::ordered_json::parse(row.result_json);
    } catch (const nlohmann::json::exception& e) {
      return err(lan_error("IO_ERROR", e.what()));
    }
  }

  auto counts = apply_batch_once(conn, steps, *request_id, identity.device_id, now);
  if (!counts.ok()) return err(counter_statement_error(identity, counts.error()));
  return nlohmann::ordered_json(counts.value());
}

}  // namespace qiv
