// The cloud worker's pass: the outbox push, then the stock-transfer calls. The pass takes the
// database mutex itself, only for short holds: no request travels and no payload is built while
// it is held. The transfer part runs under the transfer-sync lock, taken before the mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/core/transfers/sync.h"
#include "libs/platform/result.h"

namespace qiv {

// The pass's clock and the transfer seams; a test replaces them.
struct CloudSyncSeams {
  std::function<std::int64_t()> now;
  std::function<Result<std::optional<TransferJob>, AppError>(DbState&, std::int64_t)> list_jobs;
  std::function<void(TransferJob&)> build_payloads;
  std::function<Result<std::optional<TransferJob>, AppError>(DbState&, TransferJob, std::int64_t)> stamp_jobs;
  std::function<Result<bool, AppError>(DbState&, const TransferJob&, const TransferSyncOutcomes&, std::int64_t)>
      apply;
};

// The program's own: the wall clock and the stock-transfer seams.
CloudSyncSeams default_cloud_sync_seams();

// True when more work waits and the pass should run again at once. Every error is discarded:
// the push's failures are in its state (and the log), the rest shows in the next pass.
bool cloud_sync_pass(std::mutex& db_mutex, DbState& db, CloudClient& cloud);
bool cloud_sync_pass(std::mutex& db_mutex, DbState& db, CloudClient& cloud, const CloudSyncSeams& seams);

}  // namespace qiv
