/*
 * Rebuilds the store from the cloud in three steps, each fed by the one before: prepare under the
 * database mutex, build without it, finish under it again. A failed step returns its error at once
 * and skips the rest, so the wake flag rises only after a finished restore. The command half
 * decodes both names first and returns a closure that does the work when it is run.
 */
#include "apps/pos/commands/cloud_restore_command.h"

#include <memory>
#include <mutex>

#include "apps/pos/command_services.h"

namespace qiv {
namespace {

// Holds the one-at-a-time flag from a successful claim to the end of the restore.
class RestoreClaim {
 public:
  explicit RestoreClaim(std::atomic<bool>& running) : running_(running) {
    bool idle = false;
    // The exchange succeeds only if the flag was false, so of two simultaneous claims exactly one
    // wins.
    claimed_ = running_.compare_exchange_strong(idle, true);
  }
  ~RestoreClaim() {
    // A refused claim is destroyed too, on the early return; if it cleared the flag, it would free
    // the running restore's claim and let a third one start.
    if (claimed_) running_.store(false);
  }
  RestoreClaim(const RestoreClaim&) = delete;
  RestoreClaim& operator=(const RestoreClaim&) = delete;

  bool claimed() const { return claimed_; }

 private:
  std::atomic<bool>& running_;
  bool claimed_ = false;
};

}  // namespace

Result<RestoreReport, AppError> run_cloud_restore(AppState& app, const RestoreActors& actors,
                                                  const RestoreContext& ctx) {
  if (!app.cloud) return err(AppError::cloud_not_configured());
  RestoreClaim claim(app.cloud_restore_running);
  if (!claim.claimed()) return err(AppError::cloud_restore_failed("another restore from the cloud is already running"));

  // The lambda bounds the lock: the mutex is free again before the cloud is contacted.
  auto prepared = [&] {
    std::lock_guard lock(app.db->mutex);
    return prepare_cloud_restore(app.db->state);
  }();
  if (!prepared.ok()) return err(std::move(prepared).error());

  auto built = restore_from_cloud(prepared.value(), *app.cloud);
  if (!built.ok()) return err(std::move(built).error());

  auto audited = [&] {
    std::lock_guard lock(app.db->mutex);
    return finish_cloud_restore(app.db->state, prepared.value(), built.value(), actors, ctx);
  }();
  if (!audited.ok()) return err(std::move(audited).error());

  app.cloud_wake->store(true);
  RestoreReport report = built.value().report;
  report.audit_written = audited.value();
  return report;
}

ArgResult<CommandBody> prepare_cloud_restore_command(const CommandArgs& args, const CommandContext& ctx) {
  auto approved_by = args.optional_text("approvedBy");
  if (!approved_by.ok()) return err(std::move(approved_by).error());
  auto requested_by = args.optional_text("requestedBy");
  if (!requested_by.ok()) return err(std::move(requested_by).error());
  RestoreActors actors{std::move(requested_by).value(), std::move(approved_by).value()};
  // The closure shares ownership because the restore context takes only a raw pointer, which must
  // stay valid throughout the run.
  std::shared_ptr<BackupFiles> files = ctx.services ? ctx.services->restore_files : nullptr;
  return CommandBody([state = ctx.state, files = std::move(files), actors = std::move(actors)]() -> CommandResult {
    RestoreContext restore;
    if (files) restore.backups.files = files.get();
    auto report = run_cloud_restore(*state, actors, restore);
    if (!report.ok()) return err(std::move(report).error());
    return restore_report_json(report.value());
  });
}

}  // namespace qiv
