// The stock-transfer part of the cloud pass: what the pass asks the store for (a job), the calls
// it makes for it, and what it hands back (the outcomes). The job is listed in two short holds
// of the database mutex with the payloads built between them, so that no snapshot is parsed
// while the till waits; the calls run with no mutex held, under the transfer-sync lock.
//
// Until stock transfers sync, the seams find nothing to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/cloud/cloud_error.h"
#include "libs/core/app_error.h"
#include "libs/core/db_state.h"
#include "libs/core/records_cloud.h"
#include "libs/core/records_transfer.h"
#include "libs/core/transfer_records.h"
#include "libs/platform/result.h"

namespace qiv {

struct TransferRegistration {
  std::string transfer_id;
  nlohmann::json payload;  // null until build_transfer_payloads sets it
};

struct TransferJob {
  DeviceCredentials credentials;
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

// First hold: whether a transfer sync is due, and the rows it needs with their stored texts.
inline Result<std::optional<TransferJob>, AppError> list_transfer_jobs(DbState&, std::int64_t /*now*/) {
  return std::optional<TransferJob>();
}

// No database and no mutex: each registration's payload from the texts the first hold read; a
// registration without one is left out.
inline void build_transfer_payloads(TransferJob&) {}

// Second hold: the stamps; rows changed since the first hold are dropped; none when nothing is
// left to do.
inline Result<std::optional<TransferJob>, AppError> stamp_transfer_jobs(DbState&, TransferJob job,
                                                                         std::int64_t /*now*/) {
  return std::optional<TransferJob>(std::move(job));
}

// Applies the calls' outcomes; answers whether more transfer work waits.
inline Result<bool, AppError> apply_transfer_sync(DbState&, const TransferJob&, const TransferSyncOutcomes&,
                                                  std::int64_t /*now*/) {
  return false;
}

}  // namespace qiv
