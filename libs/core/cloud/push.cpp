/*
 * Picks the outbox rows to send and turns the outcome into outbox marks and the timing of the next
 * push. next_push_batch builds a batch; the caller sends it and hands the same batch to
 * apply_push_result, which judges the outcome by the rows, seqs and limit actually sent. The
 * halves share state.cloud_push: the second sets the pause, last answer time, push-again flag and
 * reduced limit that the first reads on the next pass.
 */
#include "libs/core/cloud/push.h"

#include <algorithm>
#include <utility>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/integer_text.h"
#include "libs/core/common/log.h"
#include "libs/core/records/json.h"
#include "libs/core/store/app_meta.h"
#include "libs/platform/json_text.h"
#include "libs/store_db/outbox_ops.h"

namespace qiv {
namespace {

// Parks a row that cannot be sent and says so in the log.
Result<void, AppError> park_not_object(StoreConnection& conn, std::int64_t seq) {
  auto parked = park_outbox_row_not_object(conn, seq);
  if (!parked.ok()) return err(AppError::from(parked.error()));
  log_warn(log_target::kCloud, "outbox row " + std::to_string(seq) + " not sent: its payload is not a JSON object");
  return {};
}

// An interval outside the allowed list is ignored by apply_push_result, which leaves the stored
// one in force.
bool is_allowed_interval(std::int64_t secs) {
  return std::ranges::find(kAllowedSyncIntervalSecs, secs) != kAllowedSyncIntervalSecs.end();
}

}  // namespace

OutboxPushRow outbox_row_updated_at(std::int64_t seq, std::string table_name, std::string row_id,
                                    std::string_view payload_text) {
  OutboxPushRow row;
  row.seq = seq;
  row.table_name = std::move(table_name);
  row.id = std::move(row_id);
  // Unreadable text becomes null, so it fails the same is_object test as a valid non-object and
  // next_push_batch parks both alike.
  row.payload = json_text_to_value(payload_text).value_or(nlohmann::json(nullptr));
  if (row.payload.is_object()) {
    std::optional<std::int64_t> at = json_i64_member(row.payload, "updated_at");
    if (!at) at = json_i64_member(row.payload, "created_at");
    row.updated_at = at.value_or(0);
  }
  return row;
}

Result<std::optional<PushBatch>, AppError> next_push_batch(DbState& state, std::int64_t now) {
  CloudPushState& push = state.cloud_push;
  // The pause holds back empty pushes too, not just those with rows.
  if (!database_open(state) || now < push.next_attempt_at) return std::optional<PushBatch>();
  std::optional<DeviceCredentials> login = load_cloud_credentials(state);
  if (!login) return std::optional<PushBatch>();
  StoreConnection& conn = *state.connection;

  // With last_answer_at at 0 the difference is the whole of `now`, so a first push goes out even
  // when no row waits.
  const bool quiet_long = now - push.last_answer_at >= kQuietPushMs;
  const bool due = push.last_answer_at <= 0 || push.push_again || now - push.last_answer_at >= sync_interval_ms(state);
  PushBatch batch;
  batch.credentials = std::move(*login);
  batch.limit = push.bisect_limit.value_or(kPushBatchLimit);

  if (due) {
    // Seqs are only collected while the scan's statement is open; the writes follow once it has
    // ended.
    std::vector<std::int64_t> superseded;
    std::vector<std::int64_t> not_objects;
    {
      auto scan = FreshOutboxScan::start(conn);
      if (!scan.ok()) return err(AppError::from(scan.error()));
      // Superseded and non-object rows don't count towards the limit, so the scan reads past them
      // until the batch is full or no fresh row is left.
      while (batch.rows.size() < batch.limit) {
        auto next = scan->next();
        if (!next.ok()) return err(AppError::from(next.error()));
        if (!next.value()) break;
        FreshOutboxRow& fresh = *next.value();
        if (fresh.superseded) {
          superseded.push_back(fresh.row.seq);
          continue;
        }
        // The payload is read once: for its time, and to see that it is an object.
        OutboxPushRow row = outbox_row_updated_at(fresh.row.seq, std::move(fresh.row.table_name),
                                                  std::move(fresh.row.row_id), fresh.row.payload);
        if (!row.payload.is_object()) {
          not_objects.push_back(row.seq);
        } else {
          batch.seqs.push_back(row.seq);
          batch.rows.push_back(std::move(row));
        }
      }
    }  // the scan's statement ends before the rows are written
    auto marked = mark_synced(conn, superseded, now);
    if (!marked.ok()) return err(AppError::from(marked.error()));
    for (std::int64_t seq : not_objects) {
      auto parked = park_not_object(conn, seq);
      if (!parked.ok()) return err(std::move(parked).error());
    }

    // A previously refused row is considered only when the scan gave nothing to send, so it never
    // shares a batch with fresh rows.
    batch.retry_only = batch.rows.empty();
    if (batch.retry_only) {
      if (std::optional<OutboxRow> retried = query_outbox_retry_rows(conn)) {
        OutboxPushRow row = outbox_row_updated_at(retried->seq, std::move(retried->table_name),
                                                  std::move(retried->row_id), retried->payload);
        if (!row.payload.is_object()) {
          auto parked = park_not_object(conn, row.seq);
          if (!parked.ok()) return err(std::move(parked).error());
        } else {
          batch.seqs.push_back(row.seq);
          batch.rows.push_back(std::move(row));
        }
      }
    }
    // Nothing in cloud_push changes here, so the push stays due and a row added later goes out on
    // the next pass.
    if (batch.rows.empty() && !quiet_long) return std::optional<PushBatch>();
  } else {
    // Not due: after ten quiet minutes an empty push reports the waiting rows.
    if (!quiet_long) return std::optional<PushBatch>();
    batch.limit = kPushBatchLimit;
    batch.retry_only = false;
  }

  // Counted after the marking and parking above, so those rows are not reported as waiting.
  auto pending = count_pending_outbox(conn);
  if (!pending.ok()) return err(AppError::from(pending.error()));
  batch.pending = pending.value();
  return std::optional<PushBatch>(std::move(batch));
}

Result<bool, AppError> apply_push_result(DbState& state, const PushBatch& batch,
                                         const Result<SyncPushAnswer, CloudError>& outcome, std::int64_t now) {
  CloudPushState& push = state.cloud_push;
  if (outcome.ok()) {
    // A failed write in this branch returns before cloud_push is reset, so the earlier timing and
    // limit still apply.
    if (!database_open(state)) return err(AppError::database_locked());
    auto marked = mark_synced(*state.connection, batch.seqs, now);
    if (!marked.ok()) return err(AppError::from(marked.error()));
    // An empty push only reports, so it leaves the last push time alone.
    if (!batch.rows.empty()) {
      auto stamped = set_app_meta(state, kCloudLastPushAtKey, i64_to_string(now));
      if (!stamped.ok()) return err(std::move(stamped).error());
    }
    if (std::optional<std::int64_t> secs = outcome.value().sync_interval_secs; secs && is_allowed_interval(*secs)) {
      auto stored = set_app_meta(state, kCloudSyncIntervalSecsKey, i64_to_string(*secs));
      if (!stored.ok()) return err(std::move(stored).error());
    }
    // Read before the reset below clears last_failure.
    const bool was_inactive =
        push.last_failure && push.last_failure->kind == CloudError::Kind::DeviceInactive;
    // A full batch may have left rows behind, and a halved one surely left the rest of the refused
    // batch. After an inactive spell the waiting rows go at once rather than after the interval.
    const bool again = batch.rows.size() >= batch.limit || push.bisect_limit.has_value() ||
                       (was_inactive && batch.pending > 0);
    // Clears the failure count, pause and reduced limit together, so after a halved batch succeeds
    // the next one may again hold 200 rows.
    push = CloudPushState{};
    push.last_answer_at = now;
    push.push_again = again;
    return again;
  }

  const CloudError& failure = outcome.error();
  switch (failure.kind) {
    case CloudError::Kind::DeviceInactive:
      log_warn(log_target::kCloud, "push refused: " + describe_cloud_error(failure));
      // Kept so that the first success afterwards can tell that the device had been inactive.
      push.last_failure = failure;
      push.last_answer_at = now;
      push.next_attempt_at = now + kDeviceInactivePauseMs;
      return false;
    case CloudError::Kind::BadRows:
      if (batch.rows.size() >= 2) {
        // Repeated refusals shrink a batch of 200 to 100, 50, 25, 12, 6, 3 and then 1. No refusal
        // is recorded against a row until it was sent alone, as the bad one is not yet known.
        push.bisect_limit = static_cast<std::uint32_t>(batch.rows.size() / 2);
        push.last_failure = failure;
        push.push_again = true;
        return true;
      }
      log_warn(log_target::kCloud, "row refused by the cloud: " + failure.text);
      // An empty push has no seq to count the refusal against.
      if (!batch.seqs.empty()) {
        if (!database_open(state)) return err(AppError::database_locked());
        auto counted = record_outbox_refusal(*state.connection, batch.seqs.front(), failure.text);
        if (!counted.ok()) return err(AppError::from(counted.error()));
      }
      // The refused row has been singled out, so the rows after it go back to the full limit.
      push.bisect_limit.reset();
      push.last_failure = failure;
      push.last_answer_at = now;
      // After a fresh row the remaining ones follow at once. A refused retry waits for the next
      // due push; otherwise it would be resent pass after pass and use up its attempts.
      push.push_again = !batch.retry_only;
      return push.push_again;
    default: {
      log_warn(log_target::kCloud, "push failed (" + std::to_string(push.failures + 1) +
                                       " in a row): " + describe_cloud_error(failure));
      // With 0 earlier failures the wait is 30 s, with 4 it is 480 s, and with 5 the 960 s is cut
      // to 600 s. Capping the shift at 10 keeps a long run of failures from overflowing it.
      const std::int64_t wait =
          std::min<std::int64_t>(kFirstBackOffMs << std::min<std::uint32_t>(push.failures, 10), kLongestBackOffMs);
      push.next_attempt_at = now + wait;
      // Raised only after the wait is worked out, so the first failure gets the shortest one.
      // last_answer_at stays, since this outcome does not count as an answer.
      push.failures += 1;
      push.last_failure = failure;
      return false;
    }
  }
}

}  // namespace qiv
