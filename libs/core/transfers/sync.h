// The stock-transfer part of the cloud pass: what the pass asks the store for (a job), the calls
// it makes for it, and what it hands back (the outcomes). The job is listed in two short holds
// of the database mutex with the payloads built between them, so that no snapshot is parsed
// while the till waits; the calls run with no mutex held, under the transfer-sync lock.
//
// What the cycle does with the answers, and when it runs next, is in apply_transfer_sync; the
// cycle itself (the locks and the calls) is cloud_sync_pass (cloud/sync.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/cloud/cloud_error.h"
#include "libs/core/common/app_error.h"
#include "libs/core/records/cloud.h"
#include "libs/core/records/transfer.h"
#include "libs/core/store/db_state.h"
#include "libs/core/transfers/records.h"
#include "libs/platform/result.h"

namespace qiv {

// At most this many registrations and completions a cycle; a full list makes the next cycle
// due at once.
inline constexpr std::size_t kTransferSyncBatch = 50;

struct TransferRegistration {
  std::string transfer_id;
  nlohmann::json payload;  // null until build_transfer_payloads sets it
};

// A sent transfer the first hold read, with its lines as stored, for the payload to be built
// outside the mutex.
struct ListedTransfer {
  SentTransferRow row;
  std::vector<TransferLineText> lines;
};

struct TransferJob {
  DeviceCredentials credentials;
  std::string store_id;    // as the first hold read it, with
  std::string store_name;  // the store's name setting then
  std::vector<ListedTransfer> listed;  // read by the first hold; emptied by build_transfer_payloads
  std::vector<TransferRegistration> registrations;
  std::vector<TransferCompletion> completions;
  bool pending_in_cloud = false;  // fetch the cloud's states of the transfers this store sent
  bool inbox_due = false;         // fetch this branch's inbox
};

struct TransferCallOutcome {
  std::string transfer_id;
  Result<TransferState, CloudError> outcome;
};

struct TransferSyncOutcomes {
  std::vector<TransferCallOutcome> registrations;
  std::vector<TransferCallOutcome> completions;
  std::optional<Result<std::vector<TransferState>, CloudError>> outbox_states;
  std::optional<Result<std::vector<TransferInboxItem>, CloudError>> inbox;
};

// First hold: whether a transfer sync is due (the database open, the cycle's and the push's
// times reached, cloud.json readable), and the rows it needs with their stored texts. None
// when not due; nothing changes then. DATABASE_LOCKED without a store id; a database error
// is the answer.
Result<std::optional<TransferJob>, AppError> list_transfer_jobs(DbState& db, std::int64_t now);

// No database and no mutex: each listed transfer's payload built from the texts the first hold
// read; a transfer whose snapshot does not read is logged and left out.
void build_transfer_payloads(TransferJob& job);

// Second hold: the stamps, before any cloud call; transfers changed since the first hold (the
// page cancelled one, say) dropped; whether any sent transfer is in flight in the cloud. None,
// with the next cycle in 30 s, when nothing is left to do. A database error is the answer;
// stamps made stay.
Result<std::optional<TransferJob>, AppError> stamp_transfer_jobs(DbState& db, TransferJob job, std::int64_t now);

// Applies the calls' outcomes in order and schedules the next cycle; answers whether more
// transfer work waits. The first database error ends it: what follows is not applied and no
// timer moves, so the next cycle repeats the calls. DATABASE_LOCKED without a store id.
Result<bool, AppError> apply_transfer_sync(DbState& db, const TransferJob& job, const TransferSyncOutcomes& outcomes,
                                           std::int64_t now);

}  // namespace qiv
