/*
 * Moves a sent transfer's cloud status forward and builds the payload that registers it. The
 * ordering rules sit in the WHERE clauses of the updates, so a late or repeated message matches no
 * row and changes nothing. The payload comes in two steps: read_register_lines fetches the stored
 * lines, then register_payload_from_lines parses their snapshots without using the connection. A
 * transfer that cannot be offered comes back as a success with no value, which is separate from a
 * database error.
 */
#include "libs/core/transfers/records.h"

#include <array>
#include <span>
#include <utility>

#include "libs/core/common/log.h"
#include "libs/core/records/json.h"
#include "libs/platform/json_text.h"
#include "libs/store_db/service_param.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

// ?1 id, ?2 store, ?3 summary text or NULL, ?4 new status, ?5 now. A row moves only up the
// ladder (both rungs ranked by the same CASE), or stays on its rung when a different summary
// arrives.
constexpr const char* kApplyStateSql =
    "UPDATE stock_transfers SET cloud_status = ?4, "
    "received_summary_json = CASE WHEN ?3 IS NULL THEN received_summary_json ELSE ?3 END, "
    "register_error = NULL, updated_at = ?5 "
    "WHERE id = ?1 AND store_id = ?2 AND status = 'sent' AND deleted_at IS NULL AND ("
    "(CASE cloud_status WHEN 'local' THEN 0 WHEN 'registered' THEN 1 WHEN 'receiving' THEN 2 ELSE 3 END) < "
    "(CASE ?4 WHEN 'local' THEN 0 WHEN 'registered' THEN 1 WHEN 'receiving' THEN 2 ELSE 3 END) "
    "OR (cloud_status = ?4 AND ?3 IS NOT NULL AND IFNULL(received_summary_json, '') <> ?3))";

// ?1 id, ?2 store, ?3 new status, ?4 now.
constexpr const char* kMarkStatusSql =
    "UPDATE stock_transfers SET cloud_status = ?3, register_error = NULL, updated_at = ?4 "
    "WHERE id = ?1 AND store_id = ?2 AND status = 'sent' AND deleted_at IS NULL "
    "AND cloud_status IN ('local', 'registered')";

// ?1 id, ?2 store, ?3 code, ?4 now.
constexpr const char* kRegisterErrorSql =
    "UPDATE stock_transfers SET register_error = ?3, updated_at = ?4 "
    "WHERE id = ?1 AND store_id = ?2 AND status = 'sent' AND cloud_status = 'local' AND deleted_at IS NULL "
    "AND IFNULL(register_error, '') <> ?3";

// One more than the most a payload may carry, so that a longer transfer shows as longer
// without reading all of it.
constexpr const char* kLinesSql =
    "SELECT id, qty_base, unit_cost_base, snapshot_json FROM stock_transfer_lines "
    "WHERE transfer_id = ?1 AND store_id = ?2 AND deleted_at IS NULL ORDER BY id LIMIT 1001";

// The column order is the one read_sent_transfer_row expects. The NOT NULL tests matter because
// that reader takes the number and the sending time as plain values, not optional ones.
constexpr const char* kSentRowSql =
    "SELECT id, transfer_no, to_store_id, to_store_name, sent_at, total_cost FROM stock_transfers "
    "WHERE id = ?1 AND store_id = ?2 AND status = 'sent' AND deleted_at IS NULL "
    "AND sent_at IS NOT NULL AND transfer_no IS NOT NULL";

// The limit is written as a literal inside the SQL text. Changing the constant alone stops the
// build here until the LIMIT, one higher, is changed with it.
static_assert(kMostRegisterLines == 1'000, "kLinesSql reads one line more than a payload may carry");

// The ladder's rung for the cloud's word; none for a word it does not know.
std::optional<std::string_view> rung_for(std::string_view word) {
  // The one word that differs from its rung: what the cloud calls sent is stored as registered.
  if (word == "sent") return "registered";
  if (word == "receiving") return "receiving";
  if (word == "received") return "received";
  // Ranks level with received in kApplyStateSql, so neither of the two can replace the other once
  // it is stored.
  if (word == "cancelled") return "cancelled";
  return std::nullopt;
}

// Passes on failure but not whether a row changed, so callers cannot learn from it that an update
// was skipped.
Result<void, AppError> run_update(StoreConnection& conn, const char* sql, std::span<const ServiceParam> params) {
  auto ran = execute_with_params(conn, sql, params);
  if (!ran.ok()) return err(AppError::from(ran.error()));
  return {};
}

// Works from 'local' or 'registered' alone, a narrower rule than the ladder in kApplyStateSql. A
// row already 'receiving' is left as it is when asked to become 'cancelled', though the ladder
// would allow that step.
Result<void, AppError> mark_status(DbState& db, std::string_view transfer_id, std::string_view status,
                                   std::int64_t now) {
  if (!database_open(db)) return err(AppError::database_locked());
  const std::array<ServiceParam, 4> params{std::string(transfer_id), *db.store_id, std::string(status), now};
  return run_update(*db.connection, kMarkStatusSql, params);
}

void log_no_snapshot(std::string_view transfer_id) {
  log_warn(log_target::kTransfers,
           "transfer " + std::string(transfer_id) + " has a line without a snapshot; not registering");
}

}  // namespace

// Takes the store id as an argument, so it needs only the connection and not the service state's
// own store. Rungs may be skipped: a 'local' row (0) told "receiving" (2) moves straight there,
// while a 'received' row (3) told "sent" (1) stays put.
Result<void, AppError> apply_transfer_state(DbState& db, std::string_view store_id, const TransferState& state,
                                            std::int64_t now) {
  if (!db.connection) return err(AppError::database_locked());
  const std::optional<std::string_view> rung = rung_for(state.status);
  if (!rung) return {};
  // Left unset, this is bound as NULL, which keeps the stored summary and also rules out a rewrite
  // on the same rung. Only a received state that brings a summary fills it.
  ServiceParam summary;
  if (state.status == "received" && state.receipt_summary) summary = record_text(*state.receipt_summary);
  const std::array<ServiceParam, 5> params{state.id, std::string(store_id), std::move(summary), std::string(*rung),
                                           now};
  return run_update(*db.connection, kApplyStateSql, params);
}

// Once the row is 'receiving' or beyond, calling this again matches nothing, so the update time
// does not move.
Result<void, AppError> mark_transfer_receiving(DbState& db, std::string_view transfer_id, std::int64_t now) {
  return mark_status(db, transfer_id, "receiving", now);
}

Result<void, AppError> mark_transfer_cancelled(DbState& db, std::string_view transfer_id, std::int64_t now) {
  return mark_status(db, transfer_id, "cancelled", now);
}

// Comparing with the stored code keeps a repeated refusal from touching the update time; a
// different code replaces the old one. The code is cleared when apply_transfer_state or
// mark_status next changes the row.
Result<void, AppError> record_register_error(DbState& db, std::string_view store_id, std::string_view transfer_id,
                                             std::string_view code, std::int64_t now) {
  if (!db.connection) return err(AppError::database_locked());
  const std::array<ServiceParam, 4> params{std::string(transfer_id), std::string(store_id), std::string(code), now};
  return run_update(*db.connection, kRegisterErrorSql, params);
}

Result<std::optional<std::vector<TransferLineText>>, AppError> read_register_lines(StoreConnection& conn,
                                                                                   std::string_view store_id,
                                                                                   std::string_view transfer_id) {
  using Lines = std::optional<std::vector<TransferLineText>>;
  // Set from inside the row callback and tested after the query, so a missing snapshot is not
  // reported as a database error.
  bool without_snapshot = false;
  const std::array<ServiceParam, 2> params{std::string(transfer_id), std::string(store_id)};
  auto lines = query_list<TransferLineText>(
      conn, kLinesSql, params, [&](const ServiceRow& row) -> Result<TransferLineText, StoreDbError> {
        TransferLineText line;
        auto id = row.text(0);
        auto qty = row.integer(1);
        auto cost = row.integer(2);
        auto snapshot = row.optional_text(3);
        if (!id.ok()) return err(std::move(id).error());
        if (!qty.ok()) return err(std::move(qty).error());
        if (!cost.ok()) return err(std::move(cost).error());
        if (!snapshot.ok()) return err(std::move(snapshot).error());
        line.id = std::move(id).value();
        line.qty_base = qty.value();
        line.unit_cost_base = cost.value();
        if (snapshot.value()) {
          line.snapshot_json = std::move(*snapshot.value());
        } else {
          // The line goes into the list with an empty snapshot. That is never passed on, because
          // the flag rejects the whole transfer below.
          without_snapshot = true;
        }
        return line;
      });
  if (!lines.ok()) return err(AppError::from(lines.error()));
  // The query stops at 1001 rows, so 1000 lines pass and any longer transfer shows up as 1001 and
  // is turned away. This comes before the snapshot test, so an overlong transfer is not logged
  // even if a snapshot is missing.
  if (lines.value().empty() || lines.value().size() > kMostRegisterLines) return Lines();
  if (without_snapshot) {
    log_no_snapshot(transfer_id);
    return Lines();
  }
  return Lines(std::move(lines).value());
}

// Expects lines that read_register_lines has accepted. It does not check the count itself, and an
// empty list would give a payload with an empty "lines" array.
std::optional<Json> register_payload_from_lines(const SentTransferRow& row, const std::vector<TransferLineText>& lines,
                                                std::string_view store_id, std::string_view store_name) {
  Json out_lines = Json::array();
  for (const TransferLineText& line : lines) {
    // Snapshots are stored as text and must go in as JSON values, or the payload would carry them
    // as quoted strings.
    std::optional<Json> snapshot = json_text_to_value(line.snapshot_json);
    if (!snapshot) {
      log_no_snapshot(row.id);
      // One bad snapshot drops the whole payload, so a transfer is never registered with some of
      // its lines missing.
      return std::nullopt;
    }
    // A braced list of pairs that each start with a string becomes a JSON object in
    // nlohmann::json, so each line is one object in the array.
    out_lines.push_back(Json{{"id", line.id},
                             {"qtyBase", line.qty_base},
                             {"snapshot", std::move(*snapshot)},
                             {"unitCostBase", line.unit_cost_base}});
  }
  // nlohmann::json keeps its keys in ascending byte order, nested objects included.
  return Json{{"fromStoreId", std::string(store_id)},
              {"fromStoreName", std::string(store_name)},
              {"id", row.id},
              {"lines", std::move(out_lines)},
              {"sentAt", row.sent_at},
              {"toStoreId", row.to_store_id},
              {"toStoreName", row.to_store_name},
              {"totalCost", row.total_cost},
              {"transferNo", row.transfer_no}};
}

Result<std::optional<Json>, AppError> build_register_payload(StoreConnection& conn, const SentTransferRow& row,
                                                             std::string_view store_id, std::string_view store_name) {
  auto lines = read_register_lines(conn, store_id, row.id);
  if (!lines.ok()) return err(std::move(lines).error());
  // The reason has already been logged where there is one to log, so the absence is passed on
  // without another message.
  if (!lines.value()) return std::optional<Json>();
  return register_payload_from_lines(row, *lines.value(), store_id, store_name);
}

// Fits the row callback of query_one and is handed to it directly by sent_transfer_payload. Any
// column that fails to read fails the row, so a half-filled struct is not returned.
Result<SentTransferRow, StoreDbError> read_sent_transfer_row(const ServiceRow& row) {
  SentTransferRow out;
  auto id = row.text(0);
  auto no = row.text(1);
  auto to_id = row.text(2);
  auto to_name = row.text(3);
  auto sent_at = row.integer(4);
  auto total = row.integer(5);
  if (!id.ok()) return err(std::move(id).error());
  if (!no.ok()) return err(std::move(no).error());
  if (!to_id.ok()) return err(std::move(to_id).error());
  if (!to_name.ok()) return err(std::move(to_name).error());
  if (!sent_at.ok()) return err(std::move(sent_at).error());
  if (!total.ok()) return err(std::move(total).error());
  out.id = std::move(id).value();
  out.transfer_no = std::move(no).value();
  out.to_store_id = std::move(to_id).value();
  out.to_store_name = std::move(to_name).value();
  out.sent_at = sent_at.value();
  out.total_cost = total.value();
  return out;
}

Result<std::optional<Json>, AppError> sent_transfer_payload(StoreConnection& conn, std::string_view transfer_id,
                                                            std::string_view store_id, std::string_view store_name) {
  const std::array<ServiceParam, 2> params{std::string(transfer_id), std::string(store_id)};
  auto row = query_one<SentTransferRow>(conn, kSentRowSql, params, &read_sent_transfer_row);
  if (!row.ok()) return err(AppError::from(row.error()));
  // An unknown id, another store's transfer, a deleted one and one not yet sent all end here, as a
  // success without a payload.
  if (!row.value().found()) return std::optional<Json>();
  return build_register_payload(conn, row.value().value(), store_id, store_name);
}

// The received amount comes first in the arguments though its key sorts second. Both are plain
// integers, so swapped arguments would compile and exchange the two totals.
Json receipt_summary(std::int64_t received, std::int64_t lost) {
  return Json{{"totalCostLost", lost}, {"totalCostReceived", received}};
}

// Gives one completion for each receipt, in the same order. Two receipts of the same transfer are
// not merged or added up.
std::vector<TransferCompletion> receipt_summary_json(const std::vector<ReceiptTotals>& receipts) {
  std::vector<TransferCompletion> out;
  out.reserve(receipts.size());
  for (const ReceiptTotals& r : receipts) out.push_back({r.transfer_id, receipt_summary(r.received, r.lost)});
  return out;
}

}  // namespace qiv
