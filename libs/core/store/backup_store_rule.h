// Which store a backup must belong to, to be requested for or restored into the open store.
// A set-up store takes only its own backups. An installation that has never been set up (no
// user row at all, deleted ones included, and no store row with setup completed) takes the
// backup's store as its own: that is how a new PC brings back a lost PC's store. The answer
// comes from this PC's own database, never from the page. Callers hold the database mutex,
// have checked that a store id is open, and compute it once per operation: a second call
// after the restore has swapped the database would answer differently.
#pragma once

#include <string>
#include <string_view>

#include "libs/core/store/db_state.h"

namespace qiv {

// True when the open installation was never set up; false with no connection, or when a query
// fails.
bool store_is_adoptable(const DbState& state);

// `candidate` when the open installation was never set up; otherwise (also with no
// connection, or when a query fails) the open store's id.
std::string backup_store_for(const DbState& state, std::string_view candidate);

}  // namespace qiv
