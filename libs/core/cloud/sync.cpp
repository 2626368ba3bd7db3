/*
 * Runs one pass of the cloud worker: one outbox batch is pushed, then a transfer job is listed,
 * given its payloads, stamped, sent and applied. Each step on the store takes the database mutex
 * afresh. The push's wish to run again is carried through the later early exits and combined with
 * the apply step's answer. A batch that cannot be built ends the pass before the transfers.
 */
#include "libs/core/cloud/sync.h"

#include <memory>
#include <utility>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/cloud/push.h"
#include "libs/core/common/clock.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

// Failures after which the other transfer calls of the pass would fail the same way.
bool stops_transfer_calls(const Result<TransferState, CloudError>& outcome) {
  if (outcome.ok()) return false;
  const CloudError::Kind kind = outcome.error().kind;
  // Other kinds, such as TransferNotFound, concern a single transfer, so the calls after it still
  // go out.
  return kind == CloudError::Kind::Offline || kind == CloudError::Kind::Unauthorized ||
         kind == CloudError::Kind::DeviceInactive;
}

// The push half: a batch built and applied under two short holds, the request between them.
bool push_part(std::mutex& db_mutex, DbState& db, CloudClient& cloud, const CloudSyncSeams& seams, bool& failed) {
  std::optional<PushBatch> batch;
  {
    std::lock_guard lock(db_mutex);
    auto next = next_push_batch(db, seams.now());
    // Only this case sets `failed`. A push that the cloud refuses or that cannot be applied
    // answers false, and the transfer part still runs.
    if (!next.ok()) {
      failed = true;
      return false;
    }
    batch = std::move(next).value();
  }
  if (!batch) return false;
  auto outcome = push_outbox_rows(cloud, batch->credentials, batch->rows, std::string(build::kVersion), batch->pending);
  std::lock_guard lock(db_mutex);
  auto applied = apply_push_result(db, *batch, outcome, seams.now());
  return applied.ok() && applied.value();
}

TransferSyncOutcomes transfer_calls(CloudClient& cloud, const TransferJob& job) {
  TransferSyncOutcomes outcomes;
  bool stopped = false;
  for (const TransferRegistration& r : job.registrations) {
    auto registered = register_transfer_in_cloud(cloud, job.credentials, r.payload);
    stopped = stops_transfer_calls(registered);
    // The outcome is recorded before the stop is acted on, so the apply step sees the failure that
    // ended the calls. Calls not made leave no entry.
    outcomes.registrations.push_back({r.transfer_id, std::move(registered)});
    if (stopped) return outcomes;
  }
  for (const TransferCompletion& c : job.completions) {
    auto completed = complete_transfer_in_cloud(cloud, job.credentials, c.transfer_id, c.summary);
    stopped = stops_transfer_calls(completed);
    outcomes.completions.push_back({c.transfer_id, std::move(completed)});
    if (stopped) return outcomes;
  }
  // An unreachable cloud for the first fetch does not keep the second from being tried.
  if (job.pending_in_cloud) outcomes.outbox_states = fetch_transfer_outbox_states(cloud, job.credentials);
  if (job.inbox_due) outcomes.inbox = fetch_transfer_inbox(cloud, job.credentials);
  return outcomes;
}

}  // namespace

CloudSyncSeams default_cloud_sync_seams() {
  return CloudSyncSeams{.now = [] { return now_ms(); },
                        .list_jobs = list_transfer_jobs,
                        .build_payloads = build_transfer_payloads,
                        .stamp_jobs = stamp_transfer_jobs,
                        .apply = apply_transfer_sync};
}

bool cloud_sync_pass(std::mutex& db_mutex, DbState& db, CloudClient& cloud) {
  return cloud_sync_pass(db_mutex, db, cloud, default_cloud_sync_seams());
}

bool cloud_sync_pass(std::mutex& db_mutex, DbState& db, CloudClient& cloud, const CloudSyncSeams& seams) {
  bool failed = false;
  const bool pushed_more = push_part(db_mutex, db, cloud, seams, failed);
  if (failed) return false;

  // One reading of the clock serves listing, stamping and applying, however long the requests
  // take.
  const std::int64_t now = seams.now();
  std::shared_ptr<std::mutex> transfer_lock;
  {
    std::lock_guard lock(db_mutex);
    // The copied shared_ptr keeps the mutex alive for as long as this pass uses it.
    transfer_lock = db.transfer_lock;
  }
  if (!transfer_lock) return pushed_more;
  // Locked with the database mutex free. Taking it inside the hold above would reverse the order
  // used below and could deadlock two passes.
  std::unique_lock transfer(*transfer_lock);

  std::optional<TransferJob> job;
  {
    std::lock_guard lock(db_mutex);
    auto listed = seams.list_jobs(db, now);
    if (!listed.ok() || !listed.value()) return pushed_more;
    job = std::move(listed).value();
  }
  seams.build_payloads(*job);
  {
    std::lock_guard lock(db_mutex);
    auto stamped = seams.stamp_jobs(db, std::move(*job), now);
    // An empty answer means that nothing is left to send, so no request goes out.
    if (!stamped.ok() || !stamped.value()) return pushed_more;
    job = std::move(stamped).value();
  }

  const TransferSyncOutcomes outcomes = transfer_calls(cloud, *job);

  std::unique_lock lock(db_mutex);
  auto applied = seams.apply(db, *job, outcomes, now);
  transfer.unlock();  // the transfer lock goes first, then the mutex
  lock.unlock();
  return (applied.ok() && applied.value()) || pushed_more;
}

}  // namespace qiv
