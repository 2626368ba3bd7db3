/*
 * Decides when a transfer cycle is due, collects what it has to send, and writes the cloud's
 * answers back to the store's database. One cycle passes through list_transfer_jobs,
 * build_transfer_payloads and stamp_transfer_jobs in that order; the caller then makes the calls
 * and hands their outcomes to apply_transfer_sync. A TransferJob carries the rows from step to
 * step, while the timers and counters that pace the cycle live in DbState. Rows leave the work
 * lists through their own columns (cloud_status, register_error, completed_at), so work that got
 * no answer is found again by the next cycle's queries.
 */
#include "libs/core/transfers/sync.h"

#include <algorithm>
#include <array>
#include <span>
#include <limits>
#include <utility>

#include <sqlite3.h>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/log.h"
#include "libs/core/store/name.h"
#include "libs/core/transfers/cancel.h"
#include "libs/core/transfers/inbox.h"
#include "libs/store_db/service_param.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// A row without a number cannot be offered (the page numbers every transfer it sends); it is
// skipped here, so that it takes no place in the list and stops no other transfer.
constexpr const char* kToRegisterSql =
    "SELECT id, transfer_no, to_store_id, to_store_name, sent_at, total_cost FROM stock_transfers "
    "WHERE store_id = ?1 AND status = 'sent' AND cloud_status = 'local' AND register_error IS NULL "
    "AND deleted_at IS NULL AND sent_at IS NOT NULL AND transfer_no IS NOT NULL ORDER BY sent_at, id LIMIT ?2";

// The join is a LEFT JOIN so that a receipt without an inbox row is still completed in the cloud.
// A receipt leaves this list once its inbox row carries completed_at.
constexpr const char* kToCompleteSql =
    "SELECT r.transfer_id, r.total_cost_received, r.total_cost_lost FROM stock_transfer_receipts r "
    "LEFT JOIN incoming_transfers i ON i.id = r.transfer_id AND i.store_id = r.store_id "
    "WHERE r.store_id = ?1 AND r.deleted_at IS NULL AND (i.id IS NULL OR i.completed_at IS NULL) "
    "ORDER BY r.created_at, r.id LIMIT ?2";

// A row still 'local' but already stamped counts as pending: its registration may have reached the
// cloud although the answer was lost. A register_error does not exclude the row here, unlike in
// kToRegisterSql.
constexpr const char* kPendingInCloudSql =
    "SELECT EXISTS (SELECT 1 FROM stock_transfers WHERE store_id = ?1 AND status = 'sent' AND deleted_at IS NULL "
    "AND (cloud_status IN ('registered', 'receiving') OR (cloud_status = 'local' AND register_attempted_at IS NOT NULL)))";

// An owner may always transfer, whatever the column says, so a branch run by its owner alone
// uses transfers as much as one with a cashier who may.
constexpr const char* kInUseSql =
    "SELECT EXISTS (SELECT 1 FROM users WHERE store_id = ?1 AND is_active = 1 "
    "AND (can_transfers = 1 OR role = 'owner')) "
    "OR EXISTS (SELECT 1 FROM stock_transfers WHERE store_id = ?1 AND deleted_at IS NULL) "
    "OR EXISTS (SELECT 1 FROM stock_transfer_receipts WHERE store_id = ?1 AND deleted_at IS NULL) "
    "OR EXISTS (SELECT 1 FROM incoming_transfers WHERE store_id = ?1)";

// Asks by id for the conditions that can change between the two holds. It gives no row at all,
// rather than a false one, when the transfer is no longer offered.
constexpr const char* kStillOfferedSql =
    "SELECT 1 FROM stock_transfers WHERE id = ?1 AND store_id = ?2 AND status = 'sent' AND cloud_status = 'local' "
    "AND deleted_at IS NULL AND register_error IS NULL";

// Also the first step of the back-off after failed cycles, which doubles it up to
// kLongestBackOffMs.
constexpr std::int64_t kQuietCycleMs = 30'000;
constexpr std::int64_t kWatchedCycleMs = 15'000;
constexpr std::int64_t kLongestBackOffMs = 600'000;
constexpr std::int64_t kInboxWatchedMs = 15'000;
constexpr std::int64_t kInboxMs = 60'000;
// The wait between inbox fetches once kEmptyFetchesBeforeIdle of them in a row brought nothing; it
// goes before the watched wait, see apply_answers.
constexpr std::int64_t kInboxIdleMs = 300'000;
constexpr std::uint32_t kEmptyFetchesBeforeIdle = 10;

// Reads the first column of the first row as the answer, and no row as false. This serves both the
// EXISTS queries, which give one row, and kStillOfferedSql, which gives a row or nothing.
Result<bool, AppError> store_flag(StoreConnection& conn, const char* sql, std::span<const ServiceParam> params) {
  auto row = query_one<bool>(conn, sql, params, [](const ServiceRow& r) { return r.flag(0); });
  if (!row.ok()) return err(AppError::from(row.error()));
  return row.value().found() && row.value().value();
}

// Reads up to one batch of sent transfers, oldest first, and then the stored lines of each. A
// database error on one transfer's lines ends the whole list.
Result<std::vector<ListedTransfer>, AppError> sent_transfers_to_register(StoreConnection& conn,
                                                                         const std::string& store_id) {
  const std::array<ServiceParam, 2> params{store_id, static_cast<std::int64_t>(kTransferSyncBatch)};
  auto rows = query_list<SentTransferRow>(conn, kToRegisterSql, params, &read_sent_transfer_row);
  if (!rows.ok()) return err(AppError::from(rows.error()));
  std::vector<ListedTransfer> listed;
  for (SentTransferRow& row : rows.value()) {
    auto lines = read_register_lines(conn, store_id, row.id);
    if (!lines.ok()) return err(std::move(lines).error());
    // No lines in a successful answer leaves this one transfer out and goes on with the next. The
    // row is moved last, after its id has served the query above.
    if (lines.value()) listed.push_back({std::move(row), std::move(*lines.value())});
  }
  return listed;
}

Result<std::vector<TransferCompletion>, AppError> receipts_to_complete(StoreConnection& conn,
                                                                       const std::string& store_id) {
  const std::array<ServiceParam, 2> params{store_id, static_cast<std::int64_t>(kTransferSyncBatch)};
  // One column that does not read ends the list with its error, so no completion is sent with a
  // partial total.
  auto rows = query_list<ReceiptTotals>(
      conn, kToCompleteSql, params, [](const ServiceRow& r) -> Result<ReceiptTotals, StoreDbError> {
        auto id = r.text(0);
        auto received = r.integer(1);
        auto lost = r.integer(2);
        if (!id.ok()) return err(std::move(id).error());
        if (!received.ok()) return err(std::move(received).error());
        if (!lost.ok()) return err(std::move(lost).error());
        return ReceiptTotals{std::move(id).value(), received.value(), lost.value()};
      });
  if (!rows.ok()) return err(AppError::from(rows.error()));
  return receipt_summary_json(rows.value());
}

// A counter stays at its largest rather than wrapping to zero.
void count_up(std::uint32_t& counter) {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// For the failures that make the cycle back off and try again; a refused registration is logged
// separately, with its code and text.
void log_failure(const std::string& what, const CloudError& error) {
  log_warn(log_target::kTransfers, what + ": " + describe_cloud_error(error));
}

// Runs `writes` inside one savepoint, so that their statements share one commit instead of one
// each (fifty stamps or states a cycle). What they wrote before a failure is kept, as if each
// statement had run on its own; a savepoint that cannot be released is rolled back, since a
// transaction left open on the one connection would fail every later write plan's BEGIN.
template <class Writes>
auto in_one_commit(DbState& db, Writes&& writes) -> decltype(writes()) {
  // Without a connection there is no savepoint to open, so the writes run as they are and their
  // own answer is the result.
  if (!db.connection) return writes();
  StoreConnection& conn = *db.connection;
  // Outside a transaction, SQLite's SAVEPOINT starts one and the matching RELEASE commits it. The
  // fixed name means that calls must not be nested without care: RELEASE takes the innermost
  // savepoint of that name.
  if (auto opened = execute_sql(conn, "SAVEPOINT transfer_sync"); !opened.ok()) {
    return err(AppError::from(opened.error()));
  }
  // The result is not looked at before the release: if the third of five statements fails, the
  // first two are still committed and the error is returned afterwards.
  auto result = writes();
  if (auto released = execute_sql(conn, "RELEASE transfer_sync"); !released.ok()) {
    (void)execute_sql(conn, "ROLLBACK TO transfer_sync");
    (void)execute_sql(conn, "RELEASE transfer_sync");
    // ROLLBACK TO undoes the writes but leaves the savepoint in place, hence the second RELEASE;
    // if that fails too, autocommit is still off and the whole transaction is ended. This would
    // end a transaction opened by the caller as well, so writes belong here when none is open.
    if (sqlite3_get_autocommit(conn.handle()) == 0) (void)execute_sql(conn, "ROLLBACK");
    // An error from the writes themselves comes first; the release error is reported when the
    // writes had succeeded but were not committed.
    if (result.ok()) return err(AppError::from(released.error()));
  }
  return result;
}

// Declared ahead because apply_transfer_sync, which wraps it in the savepoint, is defined before
// it. The answer is true when another cycle should follow at once.
Result<bool, AppError> apply_answers(DbState& db, const TransferJob& job, const TransferSyncOutcomes& outcomes,
                                     std::int64_t now);

// The cycle's timers and counters, as the apply step found them.
struct TransferSchedule {
  // The two times are absolute, in milliseconds, on the same clock as the `now` passed in.
  std::int64_t next_sync_at;
  std::int64_t inbox_refresh_at;
  // Failed cycles in a row; it sets how often the back-off is doubled.
  std::uint32_t sync_failures;
  std::uint32_t inbox_empty_fetches;
};

// Copies the same fields that restore_schedule writes back. A timer or counter newly changed in
// apply_answers belongs in the struct and in both functions, or it would stay moved after a failed
// commit.
TransferSchedule schedule_of(const DbState& db) {
  return {db.transfer_next_sync_at, db.transfer_inbox_refresh_at, db.transfer_sync_failures,
          db.transfer_inbox_empty_fetches};
}

void restore_schedule(DbState& db, const TransferSchedule& s) {
  db.transfer_next_sync_at = s.next_sync_at;
  db.transfer_inbox_refresh_at = s.inbox_refresh_at;
  db.transfer_sync_failures = s.sync_failures;
  db.transfer_inbox_empty_fetches = s.inbox_empty_fetches;
}

}  // namespace

Result<std::optional<TransferJob>, AppError> list_transfer_jobs(DbState& db, std::int64_t now) {
  using Job = std::optional<TransferJob>;
  // The times are checked first, so a cycle that is not due loads no credentials and runs no
  // query. A back-off of the cloud push holds the transfers back too.
  if (!db.connection || now < db.transfer_next_sync_at || now < db.cloud_push.next_attempt_at) return Job();
  std::optional<DeviceCredentials> login = load_cloud_credentials(db);
  if (!login) return Job();
  // Must come before the store id is dereferenced below.
  if (!database_open(db)) return err(AppError::database_locked());
  StoreConnection& conn = *db.connection;

  TransferJob job;
  job.credentials = std::move(*login);
  job.store_id = *db.store_id;
  job.store_name = store_name_setting(db);
  auto listed = sent_transfers_to_register(conn, job.store_id);
  if (!listed.ok()) return err(std::move(listed).error());
  job.listed = std::move(listed).value();
  auto completions = receipts_to_complete(conn, job.store_id);
  if (!completions.ok()) return err(std::move(completions).error());
  job.completions = std::move(completions).value();
  const std::array<ServiceParam, 1> store{job.store_id};
  auto in_use = store_flag(conn, kInUseSql, store);
  if (!in_use.ok()) return err(std::move(in_use).error());
  // A branch that does not use transfers never has its inbox due. Its refresh time then stays as
  // it is, so the inbox is fetched in the first cycle after it starts using them, if that time has
  // passed.
  job.inbox_due = in_use.value() && now >= db.transfer_inbox_refresh_at;
  // A job is returned even when its lists are empty; whether anything is left to do is decided in
  // stamp_transfer_jobs, which also knows what is pending in the cloud.
  return Job(std::move(job));
}

void build_transfer_payloads(TransferJob& job) {
  for (const ListedTransfer& listed : job.listed) {
    std::optional<nlohmann::json> payload =
        register_payload_from_lines(listed.row, listed.lines, job.store_id, job.store_name);
    // A transfer without a payload gets no registration, and so no stamp either, since the stamps
    // are made from this list.
    if (payload) job.registrations.push_back({listed.row.id, std::move(*payload)});
  }
  job.listed.clear();
}

Result<std::optional<TransferJob>, AppError> stamp_transfer_jobs(DbState& db, TransferJob job, std::int64_t now) {
  if (!database_open(db)) return err(AppError::database_locked());
  StoreConnection& conn = *db.connection;
  // The store id is read afresh instead of taken from the job, because the mutex was free in
  // between.
  const std::string& store_id = *db.store_id;

  std::vector<std::string> ids;
  for (const TransferRegistration& r : job.registrations) ids.push_back(r.transfer_id);
  // Stamped before the calls, so that a registration whose answer is lost is still counted by
  // kPendingInCloudSql and its state is fetched later.
  auto stamped = in_one_commit(db, [&] { return mark_register_attempted(conn, store_id, ids, now); });
  if (!stamped.ok()) return err(std::move(stamped).error());

  std::vector<TransferRegistration> still_offered;
  for (TransferRegistration& r : job.registrations) {
    const std::array<ServiceParam, 2> key{r.transfer_id, store_id};
    auto offered = store_flag(conn, kStillOfferedSql, key);
    if (!offered.ok()) return err(std::move(offered).error());
    if (offered.value()) still_offered.push_back(std::move(r));
  }
  job.registrations = std::move(still_offered);

  const std::array<ServiceParam, 1> store{store_id};
  // Asked after the stamps on purpose: a transfer registered for the first time already counts, so
  // the same cycle fetches the outbox states as well.
  auto pending = store_flag(conn, kPendingInCloudSql, store);
  if (!pending.ok()) return err(std::move(pending).error());
  job.pending_in_cloud = pending.value();

  // The timer moves here just for an empty job; for a job that is returned, apply_answers sets the
  // next time once the outcomes are known.
  if (job.registrations.empty() && job.completions.empty() && !job.pending_in_cloud && !job.inbox_due) {
    db.transfer_next_sync_at = now + kQuietCycleMs;
    return std::optional<TransferJob>();
  }
  return std::optional<TransferJob>(std::move(job));
}

Result<bool, AppError> apply_transfer_sync(DbState& db, const TransferJob& job, const TransferSyncOutcomes& outcomes,
                                           std::int64_t now) {
  if (!db.store_id) return err(AppError::database_locked());
  // Taken before any answer is applied: an early registration may reset the empty-fetch count and
  // a later statement fail, and the restore then undoes that as well.
  const TransferSchedule before = schedule_of(db);
  auto applied = in_one_commit(db, [&] { return apply_answers(db, job, outcomes, now); });
  // The answers are applied and the timers moved before the one commit; when that commit
  // fails the rows are rolled back, and so is the schedule, so the next cycle repeats the calls.
  if (!applied.ok()) restore_schedule(db, before);
  return applied;
}

namespace {

// Cloud errors are noted in `failed` and the remaining answers are still applied, while a database
// error returns at once. The timers are set after the last write, so an early return does not
// reach them.
Result<bool, AppError> apply_answers(DbState& db, const TransferJob& job, const TransferSyncOutcomes& outcomes,
                                     std::int64_t now) {
  const std::string store_id = *db.store_id;
  bool failed = false;

  for (const TransferCallOutcome& r : outcomes.registrations) {
    if (r.outcome.ok()) {
      if (auto applied = apply_transfer_state(db, store_id, r.outcome.value(), now); !applied) {
        return err(std::move(applied).error());
      }
      // Traffic ends the idle pace. The refresh time already set is not shortened; the lower count
      // takes effect when a due inbox sets its next wait.
      db.transfer_inbox_empty_fetches = 0;
    } else if (const CloudError& e = r.outcome.error(); e.kind == CloudError::Kind::TransferRefused) {
      // A permanent refusal: kept on the row, which leaves the list; the cycle is no failure.
      log_warn(log_target::kTransfers,
               "transfer " + r.transfer_id + " refused by the cloud (" + e.code + "): " + e.text);
      if (auto kept = record_register_error(db, store_id, r.transfer_id, e.code, now); !kept) {
        return err(std::move(kept).error());
      }
    } else {
      log_failure("transfer " + r.transfer_id + " not registered", e);
      failed = true;
    }
  }
  // Unlike a registration, a refused completion also counts as a failure: nothing is kept on the
  // row, so the receipt stays in kToCompleteSql and is sent again.
  for (const TransferCallOutcome& c : outcomes.completions) {
    if (c.outcome.ok()) {
      if (auto kept = record_transfer_completion(db, c.transfer_id, now); !kept) return err(std::move(kept).error());
      db.transfer_inbox_empty_fetches = 0;
    } else {
      log_failure("transfer " + c.transfer_id + " not completed in the cloud", c.outcome.error());
      failed = true;
    }
  }
  // An empty optional means the call was not made, which is neither a success nor a failure.
  if (outcomes.outbox_states) {
    if (outcomes.outbox_states->ok()) {
      for (const TransferState& state : outcomes.outbox_states->value()) {
        if (auto applied = apply_transfer_state(db, store_id, state, now); !applied) {
          return err(std::move(applied).error());
        }
      }
    } else {
      log_failure("outbox status failed", outcomes.outbox_states->error());
      failed = true;
    }
  }
  if (outcomes.inbox) {
    if (outcomes.inbox->ok()) {
      const std::vector<TransferInboxItem>& items = outcomes.inbox->value();
      if (auto refreshed = refresh_incoming_transfers(db, items, now); !refreshed) {
        return err(std::move(refreshed).error());
      }
      if (items.empty()) {
        // Counts just the fetches that succeeded and brought nothing; a failed fetch leaves the
        // count alone, since it says nothing about the inbox.
        count_up(db.transfer_inbox_empty_fetches);
      } else {
        db.transfer_inbox_empty_fetches = 0;
      }
    } else {
      log_failure("inbox fetch failed", outcomes.inbox->error());
      failed = true;
    }
  }

  if (job.inbox_due) {
    // The wait is set even when the fetch failed. At ten empty fetches it is 300 s, also while the
    // page is watched; below that, 15 s watched and 60 s otherwise.
    const std::int64_t wait = db.transfer_inbox_empty_fetches >= kEmptyFetchesBeforeIdle ? kInboxIdleMs
                              : db.transfers_watched                                     ? kInboxWatchedMs
                                                                                         : kInboxMs;
    db.transfer_inbox_refresh_at = now + wait;
  }
  if (failed) {
    const std::uint32_t f = db.transfer_sync_failures;
    // The count is read before it is raised, so failures in a row wait 30, 60, 120, 240 and 480 s;
    // the sixth would give 960 s and is held at 600 s. The shift is limited to 10 because the
    // counter can grow far beyond the width of the type.
    db.transfer_next_sync_at = now + std::min<std::int64_t>(kQuietCycleMs << std::min<std::uint32_t>(f, 10),
                                                            kLongestBackOffMs);
    count_up(db.transfer_sync_failures);
    return false;
  }
  db.transfer_sync_failures = 0;
  // A full list may have cut off further rows, so the next cycle is due at once: 50 registrations
  // repeat immediately, 49 wait for the normal time. A failed cycle has returned above and backs
  // off even with a full list.
  if (job.registrations.size() >= kTransferSyncBatch || job.completions.size() >= kTransferSyncBatch) {
    db.transfer_next_sync_at = now;
    return true;
  }
  db.transfer_next_sync_at = now + (db.transfers_watched ? kWatchedCycleMs : kQuietCycleMs);
  return false;
}

}  // namespace
}  // namespace qiv
