/*
 * Runs the cloud commands on the database state under its mutex and signals the cloud worker
 * through the cloud_wake flag. Sync, backup and retry share one helper that locks, works and then
 * sets the flag. Linking takes the mutex in separate stages around its cloud call, and the status
 * command only reads.
 */
#include "apps/pos/commands/cloud_commands.h"

#include <mutex>
#include <optional>
#include <string>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/cloud/commands.h"
#include "libs/core/cloud/link.h"
#include "libs/core/cloud/status.h"
#include "libs/core/common/clock.h"

namespace qiv {
namespace {

// Runs `body` under the database mutex and, when it succeeds, wakes the cloud worker after the
// mutex is released; answers what `to_value` makes of the body's result.
template <class Body, class ToValue>
CommandResult locked_then_wake(AppState& app, Body body, ToValue to_value) {
  // The lambda is called on the spot so that its lock ends with it, while the result lives on in
  // done.
  auto done = [&] {
    std::lock_guard lock(app.db->mutex);
    return body(app.db->state);
  }();
  if (!done.ok()) return err(std::move(done).error());
  app.cloud_wake->store(true);
  // Reached only on success, so to_value may read the result's value without testing it.
  return to_value(done);
}

CommandValue null_value(const Result<void, AppError>&) { return CommandValue(nullptr); }

}  // namespace

// Takes the mutex three times: to build the request, to store the link and to read the status. The
// enrolment call runs between the first two without it, so other database work need not wait for
// the cloud.
Result<CloudStatus, AppError> cloud_link_body(AppState& app) {
  if (!app.cloud) return err(AppError::cloud_not_configured());
  nlohmann::json request;
  {
    std::lock_guard lock(app.db->mutex);
    // This reference points into guarded state, so it stays inside the block; only the finished
    // request leaves it.
    const std::optional<std::string>& store_id = app.db->state.store_id;
    if (!store_id) return err(AppError::database_locked());
    request = enrolment_request(*store_id);
  }
  auto issued = enrol_device_in_cloud(*app.cloud, request);
  if (!issued.ok()) return err(AppError::from(issued.error()));
  {
    std::lock_guard lock(app.db->mutex);
    if (auto linked = link_cloud(app.db->state, issued.value()); !linked.ok()) return err(std::move(linked).error());
  }
  app.cloud_wake->store(true);
  // The mutex was free after the wake, so this status may already show changes made by other
  // threads.
  std::lock_guard lock(app.db->mutex);
  return cloud_status(app.db->state, now_ms());
}

ArgResult<CommandBody> prepare_cloud_status(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    // The clock is read once the mutex is held, so time spent waiting for it does not make the
    // timestamp old.
    return cloud_status_body(state->db->state, now_ms());
  });
}

ArgResult<CommandBody> prepare_cloud_link(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    auto status = cloud_link_body(*state);
    if (!status.ok()) return err(std::move(status).error());
    return cloud_status_json(status.value());
  });
}

// Answers null as soon as the flag is set; nothing here waits for the worker.
ArgResult<CommandBody> prepare_cloud_sync_now(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    return locked_then_wake(*state, [](DbState& db) { return cloud_sync_now_body(db); }, null_value);
  });
}

ArgResult<CommandBody> prepare_cloud_backup_now(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    return locked_then_wake(*state, [](DbState& db) { return cloud_backup_now_body(db, now_ms()); }, null_value);
  });
}

// Unlike the sync and backup commands, this one answers the number its body returns.
ArgResult<CommandBody> prepare_cloud_retry_parked(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    return locked_then_wake(*state, [](DbState& db) { return cloud_retry_parked_body(db); },
                            [](const Result<std::int64_t, AppError>& released) { return CommandValue(released.value()); });
  });
}

}  // namespace qiv
