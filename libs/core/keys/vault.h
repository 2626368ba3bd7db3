// The key vault: the database key kept in keystore.json as wraps, never in the clear. Every
// operation takes the vault handle of the database state (its file path and machine sealer)
// and is reached only with the database mutex held, so writes never overlap. Writes go through
// keystore.json.tmp and a rename: a failure leaves the previous file intact, and reading never
// repairs anything. Plaintext key bytes are zeroed on every path.
//
// How the database opening uses it: when keystore_exists, unlock_with_dpapi; when it does not
// and pharmacy.db exists, the opener refuses (DATABASE_WITHOUT_KEYSTORE) and calls nothing
// here; otherwise create_keystore. A keystore.json.tmp left waiting is then settled
// (pending_keystore.h), and escrow enrolment goes through enroll_escrow (escrow_enrollment.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libs/core/common/backup_files.h"
#include "libs/core/common/vault_error.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/keys/keystore_file.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// Only "no such file" answers false; any other failure of the check is Io, so an unreadable
// vault is never taken for a missing one.
Result<bool, VaultError> keystore_exists(const KeyVault& vault);

// NotFound when the file is missing, Io for any other read failure, Corrupt for a file that
// is not a version-1 keystore.
Result<KeystoreFile, VaultError> read_keystore(const KeyVault& vault);
Result<void, VaultError> write_keystore(const KeyVault& vault, const KeystoreFile& file);

// A new random key, machine-sealed into a new file. AlreadyExists (nothing written) when the
// file is there. Only for a data directory without a store (the opening refuses a database
// without its keystore first), so an empty machine key file is made again here: no seal can
// have used it.
Result<DatabaseKey, VaultError> create_keystore(const KeyVault& vault);

// The key from the machine wrap. A wrap from another PC or an altered one is Protect.
Result<DatabaseKey, VaultError> unlock_with_dpapi(const KeyVault& vault);

// The key from the recovery wrap. NoRecoveryCode when no code was ever issued.
Result<DatabaseKey, VaultError> unlock_with_recovery_code(const KeyVault& vault, std::string_view code);

// Opens any recovery wrap (the vault's or a backup's) with a typed code. The code is checked
// before anything else (RecoveryCodeFormat); a bad hex text is Corrupt; a well-formed wrong
// code is RecoveryCodeIncorrect; a malformed blob is Crypto.
Result<DatabaseKey, VaultError> unwrap_recovery_wrap(std::string_view recovery_wrapped, std::string_view code);

// Whether a wrap's text can be what the vault keeps: hex (either case) of a sealed blob of
// exactly one database key, QSS1 for the recovery wrap and QSE1 for the escrow wrap. Nothing is
// opened, so this says nothing of the code or key that opens it. The restore checks a
// backup's wraps with these, so that a damaged one is that file's fault.
bool recovery_wrap_readable(std::string_view hex);
bool escrow_wrap_readable(std::string_view hex);

// Seals the key with the code's canonical form and replaces recovery_wrapped; only the newest
// code opens the key afterwards. A malformed code is refused before the file is read.
Result<void, VaultError> set_recovery_wrap(const KeyVault& vault, const DatabaseKey& key, std::string_view code);

// Seals the key to the maker's key-recovery public key and replaces escrow_wrapped.
Result<void, VaultError> set_escrow_wrap(const KeyVault& vault, const DatabaseKey& key,
                                         std::span<const std::uint8_t, 32> escrow_public_key);

Result<bool, VaultError> keystore_has_escrow(const KeyVault& vault);

// Replaces the whole file for a restored database: the current file is first copied to
// keystore.json.bak, then the key is machine-sealed and written with the restored backup's
// wraps (null when absent). It is prepare_restored_keystore then commit_restored_keystore.
Result<void, VaultError> install_restored_keystore(const KeyVault& vault, const DatabaseKey& key,
                                                   const std::optional<std::string>& recovery_wrapped,
                                                   const std::optional<std::string>& escrow_wrapped);

// A restored database's vault, written and forced to disk as keystore.json.tmp, waiting to
// replace keystore.json. The restore prepares it before it swaps the database, so a vault
// that cannot be written refuses the restore instead of leaving a database no key here opens.
struct PreparedKeystore {
  std::filesystem::path temp;
};

// The first half: keystore.json copied to keystore.json.bak, the key machine-sealed and the
// new file written to keystore.json.tmp. keystore.json itself is not touched; on failure the
// temporary file is removed.
Result<PreparedKeystore, VaultError> prepare_restored_keystore(const KeyVault& vault, const DatabaseKey& key,
                                                               const std::optional<std::string>& recovery_wrapped,
                                                               const std::optional<std::string>& escrow_wrapped);

// The second half: the prepared file renamed over keystore.json and the folder synced.
Result<void, VaultError> commit_restored_keystore(const KeyVault& vault, const PreparedKeystore& prepared,
                                                  BackupFiles& files = system_backup_files());

}  // namespace qiv
