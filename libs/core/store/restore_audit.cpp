/*
 * Reads the newest sale and audit times of a store database and writes a restore's audit row
 * through a plan of one step. The times taken before the replacement come in as an argument, while
 * audit_backup_event reads the times after it from the connection now in the state. Both pairs end
 * up side by side in the row's details.
 */
#include "libs/core/store/restore_audit.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/ids.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

constexpr std::string_view kMainDeviceSql =
    "SELECT id FROM devices WHERE store_id = ?1 AND kind = 'main' AND deleted_at IS NULL";
// The eight placeholders are filled by position from step.params, so a change to the column order
// must be made in both places. The entity columns are fixed NULLs and take no parameter.
constexpr std::string_view kAuditSql =
    "INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, device_id, "
    "created_at) VALUES (?, ?, ?, ?, ?, NULL, NULL, ?, ?, ?)";

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// nlohmann::json keeps object keys sorted, so the text is sorted at every level.
nlohmann::json times_json(const NewestTimes& times) {
  return {{"newestAuditAt", or_null(times.newest_audit_at)}, {"newestSaleAt", or_null(times.newest_sale_at)}};
}

}  // namespace

std::optional<std::int64_t> newest_created_at(StoreConnection& conn, NewestTable table) {
  const std::string_view sql = table == NewestTable::Sales ? "SELECT MAX(created_at) FROM sales"
                                                           : "SELECT MAX(created_at) FROM audit_log";
  // MAX over an empty table still returns one row, holding NULL, so an empty table passes the
  // check below and gives none through the optional column.
  auto row = query_one<std::optional<std::int64_t>>(
      conn, sql, {}, [](const ServiceRow& r) { return r.optional_integer(0); });
  if (!row.ok() || !row.value().found()) return std::nullopt;
  return row.value().value();
}

NewestTimes newest_times(const DbState& state) {
  if (!state.connection) return {};
  return {newest_created_at(*state.connection, NewestTable::Sales),
          newest_created_at(*state.connection, NewestTable::AuditLog)};
}

Result<void, AppError> audit_backup_event(DbState& state, std::string_view source, std::int64_t backup_created_at,
                                          const RestoreActor& actor, const NewestTimes& before, std::int64_t now_ms) {
  if (!database_open(state)) return err(AppError::database_locked());
  StoreConnection& conn = *state.connection;
  const std::string& store_id = *state.store_id;

  std::array<ServiceParam, 1> store_param{ServiceParam(store_id)};
  auto device = query_one<std::string>(conn, kMainDeviceSql, store_param,
                                       [](const ServiceRow& r) { return r.text(0); });
  // A failed lookup and a missing main device both leave this empty: the restore is still
  // recorded, with a NULL device.
  std::optional<std::string> device_id;
  if (device.ok() && device.value().found()) device_id = device.value().value();

  // The flag is taken and cleared before anything below can fail, so one release labels at most
  // one event, even when the insert does not succeed.
  const bool escrow = state.key_from_escrow_release;
  state.key_from_escrow_release = false;
  // Read before the insert, so the newest audit time is that of the restored data and not of the
  // row written here.
  const NewestTimes after = newest_times(state);

  const nlohmann::json details = {{"after", times_json(after)},
                                  {"backupCreatedAt", backup_created_at},
                                  {"before", times_json(before)},
                                  {"source", std::string(source)}};
  auto id = new_uuid_v7();
  if (!id.ok()) return err(AppError::io(id.error()));

  PlanStep step;
  step.sql = std::string(kAuditSql);
  step.params = nlohmann::json::array({id.value(), store_id, or_null(actor.requested_by), or_null(actor.approved_by),
                                       escrow ? "backup.escrow_recovered" : "backup.restored", details.dump(),
                                       or_null(device_id), now_ms});
  std::vector<PlanStep> plan{std::move(step)};
  auto ran = run_plan(conn, plan);
  if (!ran.ok()) return err(AppError::from(ran.error()));
  return {};
}

}  // namespace qiv
