// Escrow enrolment: sealing the database key to the maker's key-recovery public key, which
// this build may carry as a setting. Setup reads escrow_public_key (built_in_keys.h) once into
// DbState.escrow_public_key; the database opening passes that to enroll_escrow after the key
// is unlocked or created.
#pragma once

#include <optional>

#include "libs/core/keys/database_key.h"
#include "libs/core/keys/escrow_seal.h"
#include "libs/core/store/db_state.h"

namespace qiv {

// When a key is given and the vault does not answer that it holds an escrow wrap (false or
// any error), seals the key to it. A failure is logged under qiv::vault as "escrow enrollment
// failed: <sentence>" and never stops the caller.
void enroll_escrow(const KeyVault& vault, const DatabaseKey& key,
                   const std::optional<X25519Public>& escrow_public_key);

}  // namespace qiv
