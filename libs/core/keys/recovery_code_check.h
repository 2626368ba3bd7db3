// Checking a typed owner's recovery code against the vault's recovery wrap, on the main PC.
// verify_recovery_code runs it for the page, and the hub runs it for a counter's forwarded
// call. The caller already holds the database mutex (the hub's call route holds it while it
// answers, so taking it here would deadlock); the database need not be open. Each check of a
// well-formed code costs one slow key derivation, under that mutex; a badly formed code is
// refused before any.
#pragma once

#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// True when the code opens the wrap (the key is wiped at once). No code ever issued, a badly
// formed code and a wrong code are false, not errors; any other vault failure (vault missing
// or corrupt, a damaged wrap) is VAULT_ERROR.
Result<bool, AppError> verify_recovery_code_local(DbState& state, std::string_view code);

}  // namespace qiv
