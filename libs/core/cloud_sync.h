// The cloud worker's pass: the outbox push, then the stock-transfer step. The pass takes the
// database mutex itself and releases it around its network calls. The cloud sync subsystem
// fills it in; until then it finds nothing to do.
#pragma once

#include <mutex>

#include "libs/core/cloud_client.h"
#include "libs/core/db_state.h"

namespace qiv {

// True when more work waits and the pass should run again at once.
bool cloud_sync_pass(std::mutex& db_mutex, DbState& db, CloudClient& cloud);

}  // namespace qiv
