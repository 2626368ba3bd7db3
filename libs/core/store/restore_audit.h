// The restore's record in the activity log: the newest sale and audit times of a database
// before and after it was replaced, and the one audit_log row a restore writes. The file
// restore and the cloud restore both call these with the database mutex held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/connection.h"

namespace qiv {

// Only these tables are ever read: the name goes into the statement's text.
enum class NewestTable { Sales, AuditLog };

// MAX(created_at) of the table; none when it is empty or the query fails.
std::optional<std::int64_t> newest_created_at(StoreConnection& conn, NewestTable table);

struct NewestTimes {
  std::optional<std::int64_t> newest_sale_at;
  std::optional<std::int64_t> newest_audit_at;
};

// Both times of the open database; both none without a connection.
NewestTimes newest_times(const DbState& state);

// Who asked for the restore and who approved it, recorded as given.
struct RestoreActor {
  std::optional<std::string> requested_by;
  std::optional<std::string> approved_by;
};

// One audit_log row: "backup.escrow_recovered" when a key release opened the backup (the flag
// is read and cleared here), else "backup.restored"; details the sorted compact JSON
// {after, backupCreatedAt, before, source}; the main device's id or NULL. DATABASE_LOCKED
// without a store id or connection; otherwise the write's own error.
Result<void, AppError> audit_backup_event(DbState& state, std::string_view source, std::int64_t backup_created_at,
                                          const RestoreActor& actor, const NewestTimes& before, std::int64_t now_ms);

}  // namespace qiv
