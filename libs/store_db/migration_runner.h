// The migration runner: applies the migrations a store database has not recorded yet, all in
// one transaction, and records each applied name in `_migrations`. It runs on the caller's
// connection (the live one under the database mutex, or a private one on an incoming file).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/migrations.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// Creates `_migrations` when missing (outside the transaction), then in one BEGIN DEFERRED
// transaction runs each migration whose name is not recorded, recording it with the one
// `applied_at` of this run, and rebuilds a `cash_entries` table that lacks `ref_id` (from
// "0042_cash_book" and the last "*_sync_triggers" migration; that repair records nothing).
// Any failure rolls everything of the run back. Answers the names applied, in order.
// `migrations` must be sorted by name (embedded_migrations() is).
Result<std::vector<std::string>, StoreDbError> run_migrations(StoreConnection& conn,
                                                              std::span<const Migration> migrations);

// True when the database has a `_migrations` table lacking one of the names; a database that
// never ran the runner counts as having nothing pending.
Result<bool, StoreDbError> has_pending_migrations(StoreConnection& conn,
                                                  std::span<const Migration> migrations);

}  // namespace qiv
