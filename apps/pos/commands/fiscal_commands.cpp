#include "apps/pos/commands/fiscal_commands.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "libs/core/common/clock.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/outcomes.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/core/fiscal/test_mode.h"
#include "libs/core/records/fiscal.h"
#include "libs/platform/secret_bytes.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

constexpr std::string_view kPosIdSql =
    "SELECT fiscal_pos_id FROM devices WHERE id = ?1 AND store_id = ?2 AND deleted_at IS NULL";

// Runs `body` under the database mutex; when it succeeds and `wake` says so, raises the cloud
// worker's wake flag once the mutex is released. Answers what `to_value` makes of the body's
// successful result.
template <class Body, class ToValue>
CommandResult locked(AppState& app, bool wake, Body body, ToValue to_value) {
  auto done = [&] {
    std::lock_guard lock(app.db->mutex);
    return body(app.db->state);
  }();
  if (!done.ok()) return err(std::move(done).error());
  if (wake) app.cloud_wake->store(true);
  return to_value(done);
}

CommandValue null_value(const Result<void, AppError>&) { return CommandValue(nullptr); }

// The token leaves the arguments at once for a buffer that zeroes itself; the body is a
// copyable function, so the buffer is shared with it rather than copied.
std::shared_ptr<SecretString> secret_token(std::string token) {
  return std::make_shared<SecretString>(std::move(token));
}

}  // namespace

Result<FiscalOutcome, AppError> test_fiscal_connection(DbState& db, const FiscalGateway& gateway,
                                                       std::string_view device_id) {
  std::optional<FiscalCredential> credential = load_fiscal_credential(db);
  if (!credential) return err(AppError::fiscal_token_missing());
  if (!database_open(db)) return err(AppError::database_locked());
  std::array<ServiceParam, 2> params{ServiceParam(std::string(device_id)), ServiceParam(*db.store_id)};
  auto pos_id = query_one<std::optional<std::string>>(*db.connection, kPosIdSql, params,
                                                      [](const ServiceRow& r) { return r.optional_text(0); });
  if (!pos_id.ok()) return err(AppError::from(pos_id.error()));
  std::string pos;
  if (pos_id.value().found() && pos_id.value().value()) pos = *pos_id.value().value();
  // The stage check runs with the mutex still held: the test answers for the state it read,
  // and the cloud client's time limits bound the wait of everyone behind it.
  return gateway.fiscal_stage_check(*credential, pos);
}

CommandValue fiscal_test_result_json(const FiscalOutcome& outcome) {
  bool ok = false;
  std::string message;
  switch (outcome.kind) {
    case FiscalOutcome::Kind::Accepted:
      ok = true;
      message = outcome.fiscal_invoice_no.empty() ? "Live details saved. The first real sale will confirm them"
                                                  : "Connected, reference " + outcome.fiscal_invoice_no;
      break;
    case FiscalOutcome::Kind::Rejected:
      message = outcome.code + ": " + outcome.message;
      break;
    case FiscalOutcome::Kind::AuthProblem:
    case FiscalOutcome::Kind::NotDelivered:
    case FiscalOutcome::Kind::OutcomeUnknown:
      message = outcome.message;
      break;
  }
  CommandValue value = CommandValue::object();
  value["message"] = std::move(message);
  value["ok"] = ok;
  return value;
}

CommandResult fiscal_connection_from_main(Result<nlohmann::json, AppError> answer) {
  if (!answer.ok()) return err(std::move(answer).error());
  RecordResult<FiscalCloudStatus> record = read_fiscal_status(answer.value());
  if (!record.ok()) return err(AppError::io("the main PC's answer was unreadable: " + record.error()));
  return fiscal_status_json(record.value());
}

ArgResult<CommandBody> prepare_fiscal_connection(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    return fiscal_connection_value(state->db->state);
  });
}

ArgResult<CommandBody> prepare_fiscal_resend(const CommandArgs& args, const CommandContext& ctx) {
  auto id = args.text("id");
  if (!id.ok()) return err(std::move(id).error());
  auto by = args.optional_text("by");
  if (!by.ok()) return err(std::move(by).error());
  return CommandBody([state = ctx.state, id = std::move(id).value(), by = std::move(by).value()]() -> CommandResult {
    return locked(
        *state, true, [&](DbState& db) { return resend_fiscal_submission(db, id, by, now_ms()); },
        null_value);
  });
}

ArgResult<CommandBody> prepare_fiscal_mark_accepted(const CommandArgs& args, const CommandContext& ctx) {
  auto id = args.text("id");
  if (!id.ok()) return err(std::move(id).error());
  auto number = args.text("number");
  if (!number.ok()) return err(std::move(number).error());
  auto by = args.optional_text("by");
  if (!by.ok()) return err(std::move(by).error());
  return CommandBody([state = ctx.state, id = std::move(id).value(), number = std::move(number).value(),
                      by = std::move(by).value()]() -> CommandResult {
    // The number the shop typed is the authority's record: it wakes nothing, nothing is to be sent.
    return locked(
        *state, false, [&](DbState& db) { return mark_fiscal_accepted(db, id, number, by, now_ms()); },
        null_value);
  });
}

ArgResult<CommandBody> prepare_fiscal_test_connection(const CommandArgs& args, const CommandContext& ctx) {
  auto device_id = args.text("deviceId");
  if (!device_id.ok()) return err(std::move(device_id).error());
  return CommandBody([state = ctx.state, device_id = std::move(device_id).value()]() -> CommandResult {
    if (!state->fiscal) return err(AppError::fiscal_not_active());
    auto outcome = [&] {
      std::lock_guard lock(state->db->mutex);
      return test_fiscal_connection(state->db->state, *state->fiscal, device_id);
    }();
    if (!outcome.ok()) return err(std::move(outcome).error());
    return fiscal_test_result_json(outcome.value());
  });
}

ArgResult<CommandBody> prepare_fiscal_token_status(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    FiscalTokenState token = fiscal_token_state(state->db->state);
    // Without a fiscal gateway no worker reads the relay's status, nor sends: nothing waits.
    if (!state->fiscal) token.checking_connection = false;
    return CommandValue(fiscal_token_status_to_value(token));
  });
}

ArgResult<CommandBody> prepare_fiscal_switch_to_live(const CommandArgs& args, const CommandContext& ctx) {
  auto token = args.text("token");
  if (!token.ok()) return err(std::move(token).error());
  auto choice = args.text("choice");
  if (!choice.ok()) return err(std::move(choice).error());
  auto by = args.optional_text("by");
  if (!by.ok()) return err(std::move(by).error());
  return CommandBody([state = ctx.state, token = secret_token(std::move(token).value()),
                      choice = std::move(choice).value(), by = std::move(by).value()]() -> CommandResult {
    // Checked before the lock: an unknown choice never reaches the database.
    if (choice != "report" && choice != "skip") return err(AppError::fiscal_bad_state());
    const bool skip = choice == "skip";
    return locked(
        *state, true,
        [&](DbState& db) { return switch_fiscal_to_live(db, std::move(*token), skip, by, now_ms()); },
        [](const Result<std::int64_t, AppError>& rows) {
          CommandValue value = CommandValue::object();
          value["rows"] = rows.value();
          return value;
        });
  });
}

ArgResult<CommandBody> prepare_fiscal_set_token(const CommandArgs& args, const CommandContext& ctx) {
  auto token = args.text("token");
  if (!token.ok()) return err(std::move(token).error());
  auto sandbox = args.boolean("sandbox");
  if (!sandbox.ok()) return err(std::move(sandbox).error());
  auto by = args.optional_text("by");
  if (!by.ok()) return err(std::move(by).error());
  return CommandBody([state = ctx.state, token = secret_token(std::move(token).value()), sandbox = sandbox.value(),
                      by = std::move(by).value()]() -> CommandResult {
    // Either answer wakes the worker: a saved token has cleared the pause and the back-off, and
    // a wake with nothing to send costs one idle pass.
    return locked(
        *state, true, [&](DbState& db) { return set_fiscal_token(db, std::move(*token), sandbox, by); },
        [](const Result<FiscalTokenSetResult, AppError>& set) { return fiscal_token_set_result_json(set.value()); });
  });
}

}  // namespace qiv
