// Pairing a new counter with the main PC. The owner asks for a six-digit code, which lives ten
// minutes in the hub's one pairing slot; the counter sends it to /v1/pair with a name, and
// HubHandler::pair (defined beside these) checks it once, records the PC in `devices`, and
// answers a new device secret whose SHA-256 alone is kept in `device_credentials`.
//
// The code check holds the pairing slot's mutex only; the database work that follows holds
// the database mutex only; a code taken by an attempt that then fails is given back once the
// database mutex is released (unless a newer code was opened meanwhile), so only a successful
// pairing uses a code up.
#pragma once

#include <cstdint>
#include <string>

#include "libs/core/common/app_error.h"
#include "libs/core/common/random_source.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// How long a code stays good after it was issued (hub clock).
inline constexpr std::int64_t kPairingCodeLifetimeMs = 600'000;

// Six decimal digits ("000000" to "999999"), each equally likely: u32 values drawn from `draw`
// at or above 4,294,000,000 are drawn again before the rest is taken modulo 1,000,000. A
// failing draw is IO_ERROR with the generator's text.
Result<std::string, AppError> random_pairing_code(RandomSource draw);

// The store's live counters. The caller holds the database mutex; without a store id or an
// open database the answer is DATABASE_LOCKED, a failed count DB_ERROR.
Result<std::int64_t, AppError> count_counters(DbState& state);

}  // namespace qiv
