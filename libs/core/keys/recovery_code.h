// The owner's recovery code: 24 characters of Crockford's base-32 alphabet (120 random bits),
// shown as six groups of four joined by "-". The canonical grouped text, as UTF-8, is the
// passphrase of every recovery wrap, so a code typed any other way is first brought to it.
// The code is shown once and never stored or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/core/common/random_source.h"
#include "libs/core/common/vault_error.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr std::string_view kRecoveryAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// A new code in canonical form. A random-source failure is Crypto.
Result<std::string, VaultError> new_recovery_code(RandomSource random = kSystemRandom);

// Reads typed input leniently: white space and "-" are dropped, letters upper-cased, I and L
// read as 1 and O as 0. Exactly 24 alphabet characters must remain; anything else (U, a
// non-ASCII letter, invalid UTF-8) gives none.
std::optional<std::string> normalize_recovery_code(std::string_view input);

// Consecutive pieces of four characters (the last may be shorter) joined by "-".
std::string group_recovery_code(std::string_view text);

}  // namespace qiv
