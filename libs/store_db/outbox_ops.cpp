#include "libs/store_db/outbox_ops.h"

#include "libs/store_db/service_queries.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {
namespace {

// Statement texts, used exactly as written.
constexpr std::string_view kMarkSyncedSql = "UPDATE outbox SET synced_at = ?2, last_error = NULL WHERE seq = ?1";
constexpr std::string_view kSavepointSql = "SAVEPOINT mark_synced";
constexpr std::string_view kReleaseSql = "RELEASE mark_synced";
constexpr std::string_view kUndoSavepointSql = "ROLLBACK TO mark_synced; RELEASE mark_synced";
constexpr std::string_view kFreshPageSql =
    "SELECT o.seq, o.table_name, o.row_id, o.payload, "
    "EXISTS (SELECT 1 FROM outbox o2 WHERE o2.table_name = o.table_name AND o2.row_id = o.row_id AND o2.seq > o.seq) "
    "FROM outbox o "
    "WHERE o.synced_at IS NULL AND o.parked = 0 AND o.attempts = 0 AND o.seq > ?1 "
    "ORDER BY o.seq LIMIT 500";
constexpr std::string_view kRetryRowSql =
    "SELECT seq, table_name, row_id, payload FROM outbox "
    "WHERE synced_at IS NULL AND parked = 0 AND attempts > 0 ORDER BY seq LIMIT 1";
constexpr std::string_view kParkNotObjectSql =
    "UPDATE outbox SET parked = 1, last_error = 'payload is not a JSON object' WHERE seq = ?1";
constexpr std::string_view kRefusalSql =
    "UPDATE outbox SET attempts = attempts + 1, last_error = ?2, parked = (attempts + 1 >= ?3) WHERE seq = ?1";
// The counts are kept by the outbox's own triggers in one row (0055_outbox_counts): an unlinked
// shop's outbox holds millions of unsent rows, and counting them held the connection for seconds.
constexpr std::string_view kCountsSql = "SELECT pending, parked FROM outbox_counts WHERE id = 1";

// The column's bytes whatever its storage class (a NULL is empty): a damaged row must reach
// the push, which parks it, rather than fail every scan.
std::string column_bytes(sqlite3_stmt* stmt, int column) {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
  int size = sqlite3_column_bytes(stmt, column);
  return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// seq, table_name, row_id, payload in columns 0 to 3.
OutboxRow read_outbox_row(sqlite3_stmt* stmt) {
  return OutboxRow{sqlite3_column_int64(stmt, 0), column_bytes(stmt, 1), column_bytes(stmt, 2),
                   column_bytes(stmt, 3)};
}

// Undoes the savepoint after a failure. When this call began the transaction (the connection
// was in autocommit mode on entry) and one is still open, because the rollback or release
// failed in turn, it is rolled back: the call never leaves open a transaction it began.
void undo_mark_synced(sqlite3* db, bool began_transaction) {
  (void)exec_batch(db, kUndoSavepointSql);
  if (began_transaction) rollback_if_open(db);
}

}  // namespace

Result<void, StoreDbError> mark_synced(StoreConnection& conn, std::span<const std::int64_t> seqs,
                                       std::int64_t time) {
  if (seqs.empty()) return {};
  sqlite3* db = conn.handle();
  auto prepared = prepare_statement(db, kMarkSyncedSql);
  if (!prepared.ok()) return err(std::move(prepared).error());
  sqlite3_stmt* stmt = prepared.value().get();

  const bool began_transaction = sqlite3_get_autocommit(db) != 0;
  auto opened = exec_batch(db, kSavepointSql);
  if (!opened.ok()) return opened;

  for (std::int64_t seq : seqs) {
    int rc = sqlite3_bind_int64(stmt, 1, seq);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 2, time);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
      StoreDbError failure = store_db_error_from_connection(db, rc);
      sqlite3_reset(stmt);
      undo_mark_synced(db, began_transaction);
      return err(std::move(failure));
    }
    sqlite3_reset(stmt);
  }

  auto released = exec_batch(db, kReleaseSql);
  // Releasing the outermost savepoint commits, and a commit can fail (a deferred constraint,
  // the disk); the marks are then undone like a failed run's.
  if (!released.ok()) undo_mark_synced(db, began_transaction);
  return released;
}

Result<FreshOutboxScan, StoreDbError> FreshOutboxScan::start(StoreConnection& conn) {
  sqlite3* db = conn.handle();
  auto prepared = prepare_statement(db, kFreshPageSql);
  if (!prepared.ok()) return err(std::move(prepared).error());
  FreshOutboxScan scan(db, std::move(prepared).value());
  auto page = scan.start_page();
  if (!page.ok()) return err(std::move(page).error());
  return scan;
}

Result<void, StoreDbError> FreshOutboxScan::start_page() {
  sqlite3_reset(stmt_.get());
  rows_in_page_ = 0;
  int rc = sqlite3_bind_int64(stmt_.get(), 1, after_seq_);
  if (rc != SQLITE_OK) return err(store_db_error_from_connection(db_, rc));
  return {};
}

Result<std::optional<FreshOutboxRow>, StoreDbError> FreshOutboxScan::next() {
  while (!done_) {
    sqlite3_stmt* stmt = stmt_.get();
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      ++rows_in_page_;
      FreshOutboxRow fresh{read_outbox_row(stmt), sqlite3_column_int64(stmt, 4) != 0};
      after_seq_ = fresh.row.seq;
      return std::optional<FreshOutboxRow>(std::move(fresh));
    }
    if (rc != SQLITE_DONE) {
      StoreDbError failure = store_db_error_from_connection(db_, rc);
      done_ = true;
      sqlite3_reset(stmt);
      return err(std::move(failure));
    }
    if (rows_in_page_ == 0) {
      done_ = true;
      sqlite3_reset(stmt);
      break;
    }
    auto page = start_page();
    if (!page.ok()) {
      done_ = true;
      return err(std::move(page).error());
    }
  }
  return std::optional<FreshOutboxRow>();
}

std::optional<OutboxRow> query_outbox_retry_rows(StoreConnection& conn) {
  auto prepared = prepare_statement(conn.handle(), kRetryRowSql);
  if (!prepared.ok()) return std::nullopt;
  sqlite3_stmt* stmt = prepared.value().get();
  if (sqlite3_step(stmt) != SQLITE_ROW) return std::nullopt;
  return read_outbox_row(stmt);
}

Result<void, StoreDbError> park_outbox_row_not_object(StoreConnection& conn, std::int64_t seq) {
  const ServiceParam params[] = {seq};
  auto r = execute_with_params(conn, kParkNotObjectSql, params);
  if (!r.ok()) return err(std::move(r).error());
  return {};
}

Result<void, StoreDbError> record_outbox_refusal(StoreConnection& conn, std::int64_t seq,
                                                 std::string_view message) {
  const ServiceParam params[] = {seq, std::string(message), kOutboxRefusalsToPark};
  auto r = execute_with_params(conn, kRefusalSql, params);
  if (!r.ok()) return err(std::move(r).error());
  return {};
}

Result<OutboxCounts, StoreDbError> query_outbox_counts(StoreConnection& conn) {
  RowReader<OutboxCounts> read = [](const ServiceRow& row) -> Result<OutboxCounts, StoreDbError> {
    auto pending = row.integer(0);
    if (!pending.ok()) return err(std::move(pending).error());
    auto parked = row.integer(1);
    if (!parked.ok()) return err(std::move(parked).error());
    return OutboxCounts{pending.value(), parked.value()};
  };
  auto r = query_one<OutboxCounts>(conn, kCountsSql, {}, read);
  if (!r.ok()) return err(std::move(r).error());
  if (!r.value().found()) return err(StoreDbError::sqlite("the outbox counts answered no row"));
  return r.value().value();
}

Result<std::int64_t, StoreDbError> count_pending_outbox(StoreConnection& conn) {
  auto counts = query_outbox_counts(conn);
  if (!counts.ok()) return err(std::move(counts).error());
  return counts.value().pending;
}

}  // namespace qiv
