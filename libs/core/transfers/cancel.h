// Taking back a sent transfer while the receiving branch has not started on it: the native half
// of transfer_request_cancel. From the local record it decides whether the cloud must be asked;
// a transfer still 'local' here is registered first (the cloud may hold it without this PC
// knowing, when a register answer was lost); then the cloud is asked to cancel and its answer
// moves the transfer's cloud state. It never changes the page's status, lines or stock: the
// page cancels locally once this answers.
//
// Also the stamp that marks a sent transfer as offered to the cloud, written before any attempt
// to register it (here and by the transfer sync): from then on only the cloud can cancel it.
//
// Lock order: the database mutex only to reach the transfer-sync lock; that lock held to the
// end, across every cloud request; the database mutex around each local step, never across a
// request. So a cancel never runs between a sync's listing and its apply step.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/connection.h"

namespace qiv {

// Stamps register_attempted_at (and updated_at) on the store's sent, still-local, unstamped
// transfer; any other row, an existing stamp included, is left as it is.
Result<void, AppError> mark_register_attempted(StoreConnection& conn, std::string_view store_id,
                                               std::string_view transfer_id, std::int64_t now);
// The same for each transfer in order with one time; the first failure ends it, the stamps
// before it stay.
Result<void, AppError> mark_register_attempted(StoreConnection& conn, std::string_view store_id,
                                               const std::vector<std::string>& transfer_ids, std::int64_t now);

struct CancelPlan {
  enum class Kind {
    Done,           // already cancelled here or in the cloud: nothing to ask
    Refused,        // the receiving branch has started receiving it
    CancelInCloud,  // ask the cloud, registering first when `register_first`
  };
  Kind kind = Kind::Done;
  bool register_first = false;
  std::optional<nlohmann::json> payload;  // the RegisterPayload, when register_first and one builds
};

// With the database mutex (and the transfer-sync lock) held. A sent, local transfer is stamped
// before its payload is read; the stamp stays whatever follows. TRANSFER_NOT_FOUND for a draft,
// a deleted row or an unknown id; DATABASE_LOCKED without an open database.
Result<CancelPlan, AppError> plan_transfer_cancel(DbState& db, std::string_view transfer_id, std::int64_t now);

// The whole request, taking the locks itself. Answers the cloud's state of the transfer, or
// {"id", "status":"cancelled"} when the cloud was not asked or never held it; ALREADY_RECEIVING
// once the receiving branch has started; CLOUD_NOT_LINKED without cloud.json; a cloud failure
// as its own code.
// `db_mutex` guards `db`, as for the cloud pass.
Result<nlohmann::json, AppError> request_transfer_cancel(std::mutex& db_mutex, DbState& db, CloudClient& client,
                                                         std::string_view transfer_id, std::int64_t now);

}  // namespace qiv
