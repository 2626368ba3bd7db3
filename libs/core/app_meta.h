// The native reads and writes of the store database's key-value table app_meta: small per-store
// settings and bookkeeping values, all kept as text (numbers as decimal text). Called with the
// database mutex held; each call is one statement, in auto-commit mode or inside the caller's
// open transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/app_error.h"
#include "libs/core/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The key's value. None without an open database, without the row, and when the read fails:
// a caller cannot tell a failure from a missing key.
std::optional<std::string> get_app_meta(DbState& db, std::string_view key);

// With a value the key is created or its value replaced; without one the key is deleted (a
// missing key is no failure). DATABASE_LOCKED without an open database; a failing statement
// is the store database's error, and the key keeps its old value.
Result<void, AppError> set_app_meta(DbState& db, std::string_view key, std::optional<std::string> value);

// A stored decimal integer: an optional sign, then ASCII digits only, within a signed 64-bit
// integer; none for anything else.
std::optional<std::int64_t> app_meta_i64(std::string_view text);

}  // namespace qiv
