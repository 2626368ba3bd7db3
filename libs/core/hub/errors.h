// The LAN errors every operation of the main PC's hub answers with, and the Warn line that goes
// with a counter's refused statement. The hub handler calls them; what a counter supplied is
// kept as it is in the answer (the log escapes it in its line).
#pragma once

#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/lan/counter_identity.h"
#include "libs/lan/lan_error.h"
#include "libs/lan/statement_guard.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// LAN_NOT_READY: no open database (or no store id) yet.
LanError lan_not_ready_error();

// The error's code and sentence as they are (DB_ERROR, GUARD_FAILED, IO_ERROR, VAULT_ERROR, …),
// so a counter keeps the code.
LanError lan_error_body(const AppError& error);

// A statement the guard refused on `route` ("query" or "batch"): logged at Warn under qiv::lan
// as "refused from {name} ({id}): {route}: {reason}", answered as LAN_STATEMENT_REFUSED
// "Not accepted from a counter: {reason}".
LanError report_refused_statement(const CounterIdentity& identity, std::string_view route,
                                  const GuardError& refusal);

// A counter's statement that failed in the database. The read-only check and the authorizer's
// refusal are logged like a guard refusal with the route word "statement" and answered as
// LAN_STATEMENT_REFUSED "Not accepted from a counter: {the error's sentence}" (the counter's
// page shows its own text for the code); any other error keeps its code through
// lan_error_body (DB_ERROR, DB_WRONG_KEY, GUARD_FAILED "GUARD_FAILED:{step}:{expected}:{actual}").
LanError counter_statement_error(const CounterIdentity& identity, const StoreDbError& error);

}  // namespace qiv
