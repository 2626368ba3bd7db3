// The receiving branch's two exchanges with the cloud about one transfer: taking it for this
// branch (the claim, which hands over its contents) and telling the cloud that it arrived here
// (the completion, with the totals of the local receipt). The bodies of the transfer_claim and
// transfer_complete commands, called on blocking threads once the command has a cloud client.
//
// Both keep what the cloud said in the inbox cache (incoming_transfers), so that each repeats
// safely: a claimed transfer is answered from its cached payload, offline too, and a completed
// one with its completion marker, neither asking the cloud again. The database mutex is held
// only around the reads and writes of the store and cloud.json, never across a request; the
// transfer-sync lock is not taken, so either may run while a transfer sync waits on the cloud.
// When the cloud accepted but the local write failed, the error is answered and the next claim
// asks again, or the next transfer sync completes the receipt again.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The transfer's payload as the sending branch registered it, as compact JSON text with its keys
// ascending: the same bytes whether the cloud just handed it over or an earlier claim kept it
// (that text is answered as stored, checked but not rebuilt). TRANSFER_NOT_FOUND when no inbox
// refresh has brought it here and TRANSFER_ALREADY_RECEIVED once completed, both without a
// request; IO_ERROR for a cached payload that does not read; CLOUD_NOT_LINKED without a login;
// the cloud's refusal (ALREADY_TAKEN, ...) as its own code. `db_mutex` guards `db`.
Result<std::string, AppError> claim_transfer(std::mutex& db_mutex, DbState& db, CloudClient& cloud,
                                             std::string_view transfer_id, std::int64_t now);

// The cloud's state of the completed transfer, or the completion marker when this PC already
// recorded the completion (no check, no request). The cloud always receives the local receipt's
// summary; `summary`, when it is an object with at least one member, must equal it
// (same_summary), else TRANSFER_SUMMARY_MISMATCH before anything is sent. TRANSFER_NOT_RECEIVED
// without a live local receipt; CLOUD_NOT_LINKED without a login. `db_mutex` guards `db`.
Result<nlohmann::json, AppError> complete_transfer(std::mutex& db_mutex, DbState& db, CloudClient& cloud,
                                                   std::string_view transfer_id, const nlohmann::json& summary,
                                                   std::int64_t now);

// {"completedAt", "id", "status":"received"}: a completion this PC recorded at `completed_at`.
nlohmann::json completion_marker(std::string_view transfer_id, std::int64_t completed_at);

// Structural equality in which a number equals only a number of the same kind (a non-negative
// integer, a negative integer, or a floating-point number) and value: 100.0 is not 100, while
// a parsed 500 and a stored signed 500 are the same. nlohmann's operator== treats both pairs
// the other way round for one of them, so it is never used for a summary.
bool same_summary(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace qiv
