// The outbox statements of the cloud push and the cloud status: marking rows synced in one
// all-or-nothing step, reading the fresh rows page by page and the oldest retried row, the
// push's two row updates, and the counts of waiting rows. Callers hold the database mutex.
//
// Classes of unsynced rows (synced_at NULL): fresh (attempts 0, parked 0), retried
// (attempts > 0, parked 0), parked (parked 1). A fresh row is superseded when another outbox
// row of the same table_name and row_id has a larger seq, whatever that row's state.
//
// Statements are prepared afresh on each call and reused within it (across the seqs of one
// marking, across the pages of one scan).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// One outbox row as the push reads it. `payload` holds the stored bytes whatever they are: a
// text that is no JSON object is the push's to judge, not a failure of the read.
struct OutboxRow {
  std::int64_t seq = 0;
  std::string table_name;
  std::string row_id;
  std::string payload;
};

// A fresh row with its supersession flag.
struct FreshOutboxRow {
  OutboxRow row;
  bool superseded = false;
};

// A row that the cloud refuses alone this many times is parked.
inline constexpr std::int64_t kOutboxRefusalsToPark = 10;

// Gives every row of `seqs` synced_at = `time` and last_error NULL, in list order, inside the
// savepoint "mark_synced": all of them or, on any failure, none (the first failure answered).
// A seq that no longer exists changes nothing; a repeated one marks once. An empty list runs
// nothing. Inside an open transaction only the savepoint is undone on failure; otherwise the
// call ends with no transaction open.
Result<void, StoreDbError> mark_synced(StoreConnection& conn, std::span<const std::int64_t> seqs,
                                       std::int64_t time);

// The fresh rows in ascending seq, read in pages of 500 with one statement prepared when the
// scan starts: each page starts after the largest seq already read, superseded rows included.
// Stop calling next() at any row to leave the rest unread; drop the scan when done with it (one
// stopped inside a page keeps its read open).
class FreshOutboxScan {
 public:
  static Result<FreshOutboxScan, StoreDbError> start(StoreConnection& conn);

  // The next fresh row; none when a page comes back empty (the scan is over).
  Result<std::optional<FreshOutboxRow>, StoreDbError> next();

 private:
  FreshOutboxScan(sqlite3* db, Statement stmt) : db_(db), stmt_(std::move(stmt)) {}
  // Binds the cursor and rewinds the statement for the page after `after_seq_`.
  Result<void, StoreDbError> start_page();

  sqlite3* db_;
  Statement stmt_;
  std::int64_t after_seq_ = 0;
  std::int64_t rows_in_page_ = 0;
  bool done_ = false;
};

// The oldest retried row. No row and a failed read both answer none: a retried row only
// waits its turn, it never stops the push.
std::optional<OutboxRow> query_outbox_retry_rows(StoreConnection& conn);

// Parks the row `seq` with last_error "payload is not a JSON object": it is never sent.
Result<void, StoreDbError> park_outbox_row_not_object(StoreConnection& conn, std::int64_t seq);

// Counts one refusal of the row `seq` sent alone: attempts + 1, last_error `message`, and
// parked once attempts reach kOutboxRefusalsToPark.
Result<void, StoreDbError> record_outbox_refusal(StoreConnection& conn, std::int64_t seq,
                                                 std::string_view message);

struct OutboxCounts {
  std::int64_t pending = 0;  // unsynced, not parked
  std::int64_t parked = 0;   // unsynced, parked
};
// The counts as the outbox's triggers keep them in outbox_counts, with every change of the
// outbox: one row read, however many rows wait.
Result<OutboxCounts, StoreDbError> query_outbox_counts(StoreConnection& conn);

// Unsynced rows that are not parked: query_outbox_counts' pending.
Result<std::int64_t, StoreDbError> count_pending_outbox(StoreConnection& conn);

}  // namespace qiv
