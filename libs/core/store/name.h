// The shop's name as the native side uses it: the fromStoreName of a transfer it registers, the
// name a main PC advertises and tells the counters it pairs. The page keeps it on the store row
// (store_name), which the outbox sends to the cloud like every other column of that row. The
// caller holds the database mutex.
#pragma once

#include <string>

#include "libs/core/store/db_state.h"

namespace qiv {

// "" when no database is open, the store row is missing or the name is empty, and when the
// read fails. Read each time, so that a rename counts at once.
std::string store_name_setting(DbState& db);

}  // namespace qiv
