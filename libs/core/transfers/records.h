// The sending side of a stock transfer as this PC tells the cloud about it: the forward-only
// cloud handshake of a sent transfer (`cloud_status`), the refusal code of its registration,
// and the payload with which it is registered. Called by the transfer sync and by the
// cancellation, with the database mutex held (and the transfer-sync lock, taken first).
//
// Every operation touches only rows of the given store that the page has sent ('sent') and
// not deleted. The state updates are one UPDATE each on the open connection, in auto-commit or
// inside the caller's transaction; a statement that matches no row is success, and a repeat
// writes nothing, so it queues no outbox row. The table's guard trigger refuses any move
// backwards from every writer; its abort comes back as DB_ERROR with its message, and the row
// is as it was. No operation here writes audit_log: the outbox row is the trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/records/transfer.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/service_queries.h"

namespace qiv {

// A transfer carries at most this many lines to the cloud; a longer one is not offered.
inline constexpr std::size_t kMostRegisterLines = 1'000;

// The cloud's word for the transfer moves the row up its ladder (local < registered <
// receiving < received, cancelled); a "received" state keeps its receipt summary as compact
// JSON. A word the ladder does not know writes nothing and is no error. DATABASE_LOCKED
// without an open connection.
Result<void, AppError> apply_transfer_state(DbState& db, std::string_view store_id, const TransferState& state,
                                            std::int64_t now);

// 'receiving' / 'cancelled' for a row still 'local' or 'registered', in the service state's
// store; the refusal code cleared. DATABASE_LOCKED without an open database.
Result<void, AppError> mark_transfer_receiving(DbState& db, std::string_view transfer_id, std::int64_t now);
Result<void, AppError> mark_transfer_cancelled(DbState& db, std::string_view transfer_id, std::int64_t now);

// The cloud's permanent refusal of the registration, kept on a row still 'local'; the same
// code twice writes once. DATABASE_LOCKED without an open connection.
Result<void, AppError> record_register_error(DbState& db, std::string_view store_id, std::string_view transfer_id,
                                             std::string_view code, std::int64_t now);

// The columns of a sent transfer that its payload carries.
struct SentTransferRow {
  std::string id;
  std::string transfer_no;
  std::string to_store_id;
  std::string to_store_name;
  std::int64_t sent_at = 0;
  std::int64_t total_cost = 0;
};

// The columns above, in that order, from a row of a statement that selects them.
Result<SentTransferRow, StoreDbError> read_sent_transfer_row(const ServiceRow& row);

// One live line as stored; the snapshot is parsed only when the payload is built.
struct TransferLineText {
  std::string id;
  std::int64_t qty_base = 0;
  std::int64_t unit_cost_base = 0;
  std::string snapshot_json;
};

// The payload is built in two halves, so that the sync can read under the database mutex and
// parse outside it. First the transfer's live lines in id order; none when the transfer cannot
// be offered: no line or more than kMostRegisterLines (silently), or a line without a snapshot
// (logged).
Result<std::optional<std::vector<TransferLineText>>, AppError> read_register_lines(StoreConnection& conn,
                                                                                   std::string_view store_id,
                                                                                   std::string_view transfer_id);
// Then, touching no database, the RegisterPayload (keys ascending at every level); none, logged,
// when a snapshot is not JSON.
std::optional<nlohmann::json> register_payload_from_lines(const SentTransferRow& row,
                                                          const std::vector<TransferLineText>& lines,
                                                          std::string_view store_id, std::string_view store_name);

// Both halves in one go.
Result<std::optional<nlohmann::json>, AppError> build_register_payload(StoreConnection& conn,
                                                                       const SentTransferRow& row,
                                                                       std::string_view store_id,
                                                                       std::string_view store_name);
// The payload of the store's one sent, live transfer that has a number and a sending time;
// none for any other.
Result<std::optional<nlohmann::json>, AppError> sent_transfer_payload(StoreConnection& conn,
                                                                      std::string_view transfer_id,
                                                                      std::string_view store_id,
                                                                      std::string_view store_name);

// A local receipt's totals, and the ReceiptSummary the cloud's "complete" carries.
struct ReceiptTotals {
  std::string transfer_id;
  std::int64_t received = 0;
  std::int64_t lost = 0;
};
struct TransferCompletion {
  std::string transfer_id;
  nlohmann::json summary;  // {totalCostLost, totalCostReceived}
};
nlohmann::json receipt_summary(std::int64_t received, std::int64_t lost);
std::vector<TransferCompletion> receipt_summary_json(const std::vector<ReceiptTotals>& receipts);

}  // namespace qiv
