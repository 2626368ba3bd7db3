// The fiscal commands: the page's reads and actions on the shop's reporting to the tax
// authority. Each is a thin frame around a body of libs/core (the submission queue, the
// journal, the credential and status files, test mode): it takes the database mutex for the
// body, answers the body's result as JSON and, for resend, the switch to live and setting the
// token, wakes the cloud worker after a success, once the mutex is released.
//
// On a counter fiscal_connection is forwarded to the main PC, whose hub answers the same
// record (fiscal_connection_value); the other six are refused there before they run.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/pos/command_spec.h"
#include "libs/core/common/app_error.h"
#include "libs/core/fiscal/gateway.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The connection test's body, run with the database mutex held by the caller (the gateway's
// stage check included): FISCAL_TOKEN_MISSING without a credential, then DATABASE_LOCKED
// without an open store, then the device's POS id ("" for an unknown or removed device or a
// NULL one; another read error answered) and the stage check's outcome.
Result<FiscalOutcome, AppError> test_fiscal_connection(DbState& db, const FiscalGateway& gateway,
                                                       std::string_view device_id);

// A connection test's outcome as the page reads it: {"message","ok"}, keys ascending.
CommandValue fiscal_test_result_json(const FiscalOutcome& outcome);

// A counter's fiscal_connection: the main PC's record as its hub answered it, written again in
// the record's own key order (the link reads answers into a key-sorted value), so the counter
// answers the main PC's bytes. IO_ERROR when the answer is no such record.
CommandResult fiscal_connection_from_main(Result<nlohmann::json, AppError> answer);

ArgResult<CommandBody> prepare_fiscal_connection(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_fiscal_resend(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_fiscal_mark_accepted(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_fiscal_test_connection(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_fiscal_token_status(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_fiscal_switch_to_live(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_fiscal_set_token(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
