/*
 * Builds the hub's LAN errors. A counter's statement can be refused by the guard before it runs or
 * by the database when it runs; both paths end in refused_statement, which logs the reason with
 * the counter's name and id and answers one shared code. Other database errors go through AppError
 * and keep its code and message.
 */
#include "libs/core/hub/errors.h"

#include <string>

#include "libs/core/common/log.h"

namespace qiv {
namespace {

constexpr std::string_view kRefusedPrefix = "Not accepted from a counter: ";

LanError refused_statement(const CounterIdentity& identity, std::string_view route, const std::string& reason) {
  // The route goes to the log alone; the counter sees the prefix and the reason.
  log_warn(log_target::kLan, "refused from " + identity.device_name + " (" + identity.device_id + "): " +
                                 std::string(route) + ": " + reason);
  return lan_error("LAN_STATEMENT_REFUSED", std::string(kRefusedPrefix) + reason);
}

}  // namespace

LanError lan_not_ready_error() {
  return lan_error("LAN_NOT_READY", "The main PC is starting. Try again in a moment.");
}

LanError lan_error_body(const AppError& error) { return lan_error(error.code, error.message); }

LanError report_refused_statement(const CounterIdentity& identity, std::string_view route,
                                  const GuardError& refusal) {
  return refused_statement(identity, route, refusal.message());
}

LanError counter_statement_error(const CounterIdentity& identity, const StoreDbError& error) {
  if (error.kind == StoreDbError::Kind::ReadOnly || error.kind == StoreDbError::Kind::Refused) {
    return refused_statement(identity, "statement", error.message());
  }
  return lan_error_body(AppError::from(error));
}

}  // namespace qiv
