// Secret hashing: user passwords and PINs are kept only as Argon2 hashes in PHC string form
// ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>", 97 characters for a new hash). The
// commands hash_secret and verify_secret are the only callers.
#pragma once

#include <string>
#include <string_view>

#include "libs/core/common/random_source.h"
#include "libs/core/common/seal_error.h"
#include "libs/platform/result.h"

namespace qiv {

// Argon2id v19, 19,456 KiB, 2 passes, 1 lane, 16 random salt bytes, 32-byte hash, over the
// UTF-8 bytes of the secret. Failure: Crypto with the failing step's message.
Result<std::string, SealError> argon2_hash(std::string_view secret, RandomSource random = kSystemRandom);

// True only when the secret matches the string, recomputed with the algorithm (argon2id,
// argon2i or argon2d), version, costs, salt and hash length the string records, and compared
// in constant time. Never fails: anything that cannot be checked is false. The users table is
// writable by counters, so costs are bounded before any work: more than 262,144 KiB, 16
// passes or 16 lanes, a salt under 8 bytes or a hash outside 16–64 bytes is false at once.
bool argon2_verify(std::string_view hash, std::string_view secret);

}  // namespace qiv
