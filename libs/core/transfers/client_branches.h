// The branches of the business, for choosing where a transfer goes: fetched from the cloud and
// kept in app_meta, or the kept list when the cloud cannot be reached or this PC is not linked.
// The body of the client_branches command, called on a blocking thread.
//
// The database mutex is held only to load the login and to read or write the kept list, never
// across the request. A list that was fetched but could not be kept is not answered, so a
// list on screen is always one the next offline call can answer too. Only an offline cloud
// falls back to the kept list: an unauthorised device or a failing backend is told as it is.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/app_error.h"
#include "libs/core/records/transfer.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The cloud's list in its order, kept with `now` as its time; CLOUD_OFFLINE without a kept
// list to fall back on; CLOUD_NOT_LINKED when there is no client (`cloud` null) or no login and
// nothing kept; any other cloud error as its own code; a failing write of the list as its
// database error. `db_mutex` guards `db`.
Result<std::vector<Branch>, AppError> load_client_branches(std::mutex& db_mutex, DbState& db, CloudClient* cloud,
                                                           std::int64_t now);

}  // namespace qiv
