// The receiving side's copy of its cloud inbox (incoming_transfers), the claims and completions
// kept in it, the local receipt's summary, and the cached branch list of the business.
// Called by the transfer sync (the refresh and the completions, under the transfer-sync lock
// too) and by the transfer commands, always with the database mutex held.
//
// Each operation works on the open connection and the service state's store id:
// DATABASE_LOCKED without either, DB_ERROR with the library's message for a failing
// statement. The refresh is all or nothing: after a failure the cache is exactly as it was. A
// refresh never clears a payload, a claim time or a completion time, so a claim or completion
// made while a sync waited on the cloud survives it. incoming_transfers queues no outbox row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/records/transfer.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// One fetched inbox, in its order: each item added or refreshed (a claim time once set stays),
// then every unopened row this fetch did not list removed. A row of the same id that belongs
// to another store is left alone.
Result<void, AppError> refresh_incoming_transfers(DbState& db, const std::vector<TransferInboxItem>& items,
                                                  std::int64_t now);

// Every row of the store by sending time, registration time, id; `registered_at` is not filled.
Result<std::vector<TransferInboxItem>, AppError> list_incoming_transfers(DbState& db);

// The payload cached by a claim on this PC; none before one. TRANSFER_NOT_FOUND without the
// row, TRANSFER_ALREADY_RECEIVED once completed, IO_ERROR for a payload that does not read.
Result<std::optional<nlohmann::json>, AppError> get_incoming_transfer(DbState& db, std::string_view transfer_id);
// The same, the payload as the text the claim stored (compact, keys ascending), checked by the
// same rules but never made into values: a 1,000-line payload is answered as it lies.
Result<std::optional<std::string>, AppError> get_incoming_transfer_text(DbState& db, std::string_view transfer_id);

// Keeps a claim's payload and time (a row made when the inbox had not listed it yet).
Result<void, AppError> cache_claimed_transfer(DbState& db, const ClaimedTransfer& claimed, std::int64_t now);

// When the cloud confirmed the transfer's completion; none when it has not (or no row).
Result<std::optional<std::int64_t>, AppError> transfer_completed_at(DbState& db, std::string_view transfer_id);

// The cloud confirmed the completion: the row's completion time (a row made from the local
// receipt when the inbox has none).
Result<void, AppError> record_transfer_completion(DbState& db, std::string_view transfer_id, std::int64_t now);

// {totalCostLost, totalCostReceived} of the newest live receipt of the transfer;
// TRANSFER_NOT_RECEIVED without one.
Result<nlohmann::json, AppError> local_receipt_summary(DbState& db, std::string_view transfer_id);

// app_meta client_branches (the list) then client_branches_at (now); two writes, the second
// not made when the first fails.
Result<void, AppError> save_client_branches(DbState& db, const std::vector<Branch>& branches, std::int64_t now);
// The cached list; none without an open database, without the key, or when it does not read.
std::optional<std::vector<Branch>> read_client_branches(DbState& db);

}  // namespace qiv
