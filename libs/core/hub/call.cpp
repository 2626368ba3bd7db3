// HubHandler::call: the few commands a counter runs on the main PC through the call route,
// each as the main PC's own command runs it, under the database mutex the hub holds.
#include <mutex>
#include <string>
#include <utility>

#include "libs/core/backup/folder.h"
#include "libs/core/backup/service.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/counter/routes.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/hub/errors.h"
#include "libs/core/hub/handler.h"
#include "libs/core/keys/recovery_code_check.h"
#include "libs/core/records/backup.h"

namespace qiv {
namespace {

using nlohmann::ordered_json;

// What a counter forwards for verify_recovery_code: {"code": …}; anything else checks "".
std::string recovery_code_argument(const nlohmann::json& args) {
  if (!args.is_object()) return {};
  auto code = args.find("code");
  return code != args.end() && code->is_string() ? code->get<std::string>() : std::string();
}

}  // namespace

Result<ordered_json, LanError> HubHandler::call(const CounterIdentity& identity, const CallRequest& request) {
  if (!is_remote_callable_command(request.command)) return err(lan_error_body(AppError::main_pc_only()));
  auto answer = [&] {
    std::lock_guard db_lock(db_->mutex);
    return run_call(db_->state, identity, request);
  }();
  if (!answer.ok()) return err(lan_error_body(answer.error()));
  // The worker is woken only for work the body accepted.
  if ((request.command == "cloud_sync_now" || request.command == "cloud_backup_now") && cloud_waker_) {
    cloud_waker_();
  }
  return std::move(answer).value();
}

Result<ordered_json, AppError> HubHandler::run_call(DbState& state, const CounterIdentity& identity,
                                                    const CallRequest& request) {
  const std::string& command = request.command;
  if (command == "list_backups") {
    // The folder alone, as the local command lists it: no open database needed.
    return ordered_json(backup_entries_to_value(list_backup_files(backups_dir(state.data_dir))));
  }
  if (command == "create_backup") {
    log_info(log_target::kLan, "backup requested by " + identity.device_name);
    auto entry = backup_now(state, BackupKind::Manual);
    if (!entry.ok()) return err(std::move(entry).error());
    return ordered_json(backup_entry_to_value(entry.value()));
  }
  if (command == "verify_recovery_code") {
    // The hub holds the database mutex already: this form works under the caller's lock.
    auto opens = verify_recovery_code_local(state, recovery_code_argument(request.args));
    if (!opens.ok()) return err(std::move(opens).error());
    return ordered_json(opens.value());
  }
  if (command == "fiscal_connection") {
    // The main PC's record: a counter's receipts mark test sales and print the registration
    // number from it, as the main PC's own receipts do.
    return fiscal_connection_value(state);
  }
  const std::int64_t now = hub_now_ms(clock_);
  if (command == "cloud_status") return cloud_.status(state, now);
  if (command == "cloud_sync_now") {
    if (auto asked = cloud_.sync_now(state); !asked.ok()) return err(std::move(asked).error());
    return ordered_json(nullptr);
  }
  if (command == "cloud_backup_now") {
    if (auto accepted = cloud_.backup_now(state, now); !accepted.ok()) return err(std::move(accepted).error());
    return ordered_json(nullptr);
  }
  // A name is_remote_callable_command accepts but no branch here runs.
  return err(AppError::main_pc_only());
}

}  // namespace qiv
