// The fiscal worker's pass over the submission queue. It takes the database mutex itself and
// releases it around its network calls. The fiscal reporting subsystem fills it in; until then
// it finds nothing to do.
#pragma once

#include <cstdint>
#include <mutex>

#include "libs/core/app_error.h"
#include "libs/core/db_state.h"
#include "libs/core/fiscal_gateway.h"

namespace qiv {

// True when more submissions wait and the pass should run again at once.
bool fiscal_queue_pass(std::mutex& db_mutex, DbState& db, FiscalGateway& gateway);

// After the database opens: puts submissions left "sending" by a crash back in the queue.
// Called with the database mutex held.
Result<void, AppError> fiscal_startup_recovery(DbState& db);

// After a restore has swapped the database in: brings the restored queue in line with what
// was already reported. Called with the database mutex held; its failure never undoes the
// restore.
Result<void, AppError> fiscal_restore_recovery(DbState& db, std::int64_t now_ms);

}  // namespace qiv
