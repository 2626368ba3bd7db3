// The tax rule book's periodic check, run by the fiscal worker after each drained queue. It
// takes the database mutex itself, decides whether a download is due and logs its own
// failures. The catalogue subsystem fills it in; until then it does nothing.
#pragma once

#include <cstdint>
#include <mutex>

#include "libs/core/cloud_client.h"
#include "libs/core/db_state.h"

namespace qiv {

void tax_rules_tick(std::mutex& db_mutex, DbState& db, CloudClient& cloud, std::int64_t now_ms);

}  // namespace qiv
