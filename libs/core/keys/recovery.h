// Maker-assisted key recovery, for a backup whose PC and recovery code are both lost. Every
// database key is also sealed to the maker's key-recovery key (the escrow copy, carried by the
// vault and by each backup). escrow_request turns a chosen backup into a "QKE1." request text
// that names the store, this PC, the backup's escrow copy and a fresh one-time public key,
// and keeps the matching private key in DbState.pending_key_recovery. The maker answers with a
// signed "QKR1" release holding the database key sealed to that one-time key; the restore
// passes it to open_key_release. Texts travel by hand, never over the network.
//
// Every operation here runs with the database mutex held by its caller (the commands, or the
// restore for its whole work). A failed check leaves the pending request as it was; only the
// newest request of this run can be answered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/common/random_source.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/keys/reset_code.h"
#include "libs/core/records/backup.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// configured: the state carries a key-recovery key. enrolled: the vault holds an escrow copy
// (a vault that cannot be read is VAULT_ERROR). The database need not be open.
Result<EscrowStatus, AppError> escrow_status(const DbState& state);

// What a request needs of a backup file once its container checks have passed.
struct BackupEscrowFacts {
  std::string store_id;
  std::optional<std::string> escrow_wrapped;  // lowercase hex, when the backup has one
};
// Reads and checks a backup file; its failures reach the caller unchanged.
using ReadBackupEscrowFacts = std::function<Result<BackupEscrowFacts, AppError>(const std::filesystem::path&)>;

// In order: DATABASE_LOCKED without a store id (the file is not read); the backup read; its
// store must be the one backup_store_for answers (STORE_MISMATCH), which the request then
// names; ESCROW_NOT_ENROLLED without an escrow copy; a one-time key pair and a 16-byte nonce
// (a generator failure is SECRETS_ERROR). The request replaces the pending one and its text is
// answered: "QKE1." and the base64url of the compact JSON {v, store_id, machine,
// install_machine, escrow_wrapped, nonce, ephemeral_public}.
Result<std::string, AppError> escrow_request(DbState& state, const std::filesystem::path& backup_file,
                                             const ReadBackupEscrowFacts& read_backup,
                                             RandomSource random = kSystemRandom);

// A release's payload: the reset code's payload and reading rules (reset_code.h).
using KeyReleasePayload = ResetPayload;

struct KeyRelease {
  KeyReleasePayload payload;
  std::vector<std::uint8_t> sealed_key;  // a QSE1 blob sealed to the request's one-time key
};

// "QKR1.payload.signature.sealed key", the signature over the payload and the sealed key
// together, checked as signed texts are (signed_text.h); then the payload read and, in this
// order, its version, machine and expiry checked as a reset code's are.
Result<KeyRelease, SignedCodeError> parse_key_release(std::string_view text, const VendorKey& vendor_key,
                                                      const MachineId& this_pc, std::int64_t now_ms);

// The database key a release carries, for the restore of a backup whose manifest carries
// `escrow_wrapped`, into `expected_store_id` (the backup_store_for answer the restore computed
// once). In order: ESCROW_NOT_REQUESTED without a pending request; ESCROW_REQUEST_MISMATCH
// when the request was for another store or another escrow copy; the release checked
// (AppError::escrow_release); ESCROW_REQUEST_MISMATCH when it names another store or nonce or
// its key does not open with the pending private key; VAULT_ERROR when the key is not 32 bytes.
Result<DatabaseKey, AppError> open_key_release(const DbState& state, std::string_view release,
                                               const std::optional<std::string>& escrow_wrapped,
                                               std::string_view expected_store_id, std::int64_t now_ms);

}  // namespace qiv
