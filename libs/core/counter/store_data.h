// Whether this PC holds a store of its own, which keeps it from becoming a counter. Asked by
// the pairing with the database mutex held, before anything is sent to the main PC.
//
// A store counts from the moment its id is written into app_meta ("Set up a store here"),
// not from the moment pharmacy.db exists: the first start of a new PC makes an empty
// pharmacy.db before the first-run screen offers pairing. Whatever cannot be read counts as a
// store, since it may hold a pharmacy's data.
#pragma once

#include "libs/core/store/db_state.h"

namespace qiv {

// With a connection open: a bound store id, or a store_id row in its app_meta (a failed read
// counts as one). With none: no pharmacy.db answers false; otherwise the file is opened
// read-only with the vault's key and its app_meta read, and true unless that all succeeds
// without a store_id row. The inspection never writes pharmacy.db or anything beside it.
bool has_store_data(const DbState& state);

}  // namespace qiv
