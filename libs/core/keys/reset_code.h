// The owner's reset code: a maker-signed "QSR1" text whose payload names the store, the PC
// (its machine code), a nonce and an expiry. A genuine, unexpired code for this store and this
// PC lets an owner who lost both password and recovery code set new ones. Nothing here records
// a code as used: the page refuses a nonce its audit log already holds.
//
// The payload (also the key release's, see recovery.h) is one JSON object with the keys
// v, store_id, machine, nonce, issued_at and expires_at in any order, unknown keys ignored. A
// repeated or missing key, a wrong type, a time that is not a JSON integer within signed 64
// bits, a v outside 0–255, a machine text that is not a machine code or anything but white
// space after the object makes it unreadable (Malformed).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/common/signed_code_error.h"
#include "libs/core/keys/signed_text.h"
#include "libs/core/records/backup.h"
#include "libs/core/store/db_state.h"
#include "libs/core/store/machine_id.h"
#include "libs/platform/result.h"

namespace qiv {

struct ResetPayload {
  std::uint8_t v = 0;
  std::string store_id;
  MachineId machine;
  std::string nonce;
  std::int64_t issued_at = 0;   // Unix ms; informational
  std::int64_t expires_at = 0;  // Unix ms; the last instant the code is accepted
};

Result<ResetPayload, SignedCodeError> read_signed_payload(std::span<const std::uint8_t> bytes);

// In this order: v must be 1 (UnsupportedVersion), the machine must match this PC's
// (MachineMismatch), and now must not be later than expires_at (Expired).
Result<void, SignedCodeError> check_signed_payload(const ResetPayload& payload, const MachineId& this_pc,
                                                   std::int64_t now_ms);

// The signed-text checks with the tag "QSR1", the payload read, then check_signed_payload.
Result<ResetPayload, SignedCodeError> parse_reset_code(std::string_view text, const VendorKey& vendor_key,
                                                       const MachineId& this_pc, std::int64_t now_ms);

// The check behind verify_reset_code, with the database mutex held: DATABASE_LOCKED without a
// store id (before the code is looked at); the code checked with the state's vendor key and
// machine identity (refusals through AppError::reset_code); then the payload's store id must
// equal the open store's exactly (RESET_CODE_WRONG_STORE). No side effects.
Result<ResetGrant, AppError> check_reset_code(const DbState& state, std::string_view code, std::int64_t now_ms);

}  // namespace qiv
