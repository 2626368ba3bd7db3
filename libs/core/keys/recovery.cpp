/*
 * Carries out both halves of a key recovery: building the request, and accepting the release that
 * answers it. escrow_request leaves the store id, escrow copy, nonce and one-time private key in
 * state.pending_key_recovery, and open_key_release compares the release and the chosen backup with
 * that record before it uses the private key. Thus a request must come first, in the same run, and
 * a newer one makes releases for older ones useless. parse_key_release handles only signature and
 * payload and knows nothing of the pending request.
 */
#include "libs/core/keys/recovery.h"

#include <array>

#include <nlohmann/json.hpp>

#include "libs/core/keys/escrow_seal.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/backup_store_rule.h"
#include "libs/core/store/machine_id.h"
#include "libs/platform/base64url.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

constexpr std::size_t kNonceBytes = 16;

// The view borrows the string's memory. A temporary passed here lives only until the end of the
// calling statement, which is long enough for the encoding in escrow_request.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<EscrowStatus, AppError> escrow_status(const DbState& state) {
  auto enrolled = keystore_has_escrow(state.vault);
  if (!enrolled.ok()) return err(AppError::from(enrolled.error()));
  return EscrowStatus{state.escrow_public_key.has_value(), enrolled.value()};
}

Result<std::string, AppError> escrow_request(DbState& state, const std::filesystem::path& backup_file,
                                             const ReadBackupEscrowFacts& read_backup, RandomSource random) {
  if (!state.store_id) return err(AppError::database_locked());
  auto backup = read_backup(backup_file);
  if (!backup.ok()) return err(std::move(backup).error());
  const std::string expected = backup_store_for(state, backup.value().store_id);
  if (backup.value().store_id != expected) return err(AppError::store_mismatch());
  if (!backup.value().escrow_wrapped) return err(AppError::escrow_not_enrolled());

  auto secret = new_x25519_secret(random);
  if (!secret.ok()) return err(AppError::from(secret.error()));
  const X25519Public ephemeral = x25519_public_key(std::span<const std::uint8_t, 32>(secret.value().data(), 32));
  std::array<std::uint8_t, kNonceBytes> nonce_bytes{};
  if (!random(nonce_bytes)) return err(AppError::from(SealError::crypto(random_failure_text())));
  std::string nonce = hex_lower(nonce_bytes.data(), nonce_bytes.size());
  const std::string machine = machine_code(state.machine_identity);

  // ordered_json keeps the keys in insertion order; the plain json type would sort them by name.
  nlohmann::ordered_json request;
  request["v"] = 1;
  request["store_id"] = expected;
  request["machine"] = machine;
  request["install_machine"] = machine;
  request["escrow_wrapped"] = *backup.value().escrow_wrapped;
  request["nonce"] = nonce;
  request["ephemeral_public"] = base64url_encode(ephemeral);
  // The text is finished before the pending record is replaced, because that step moves the nonce
  // and the escrow copy away. Each failure return lies above this point, so a failed request
  // leaves the earlier one answerable.
  std::string text = "QKE1." + base64url_encode(bytes_of(request.dump()));

  // The earlier request's private key is wiped as it is replaced.
  state.pending_key_recovery = PendingKeyRecovery{std::move(nonce), expected,
                                                  std::move(*backup.value().escrow_wrapped),
                                                  std::move(secret).value()};
  return text;
}

Result<KeyRelease, SignedCodeError> parse_key_release(std::string_view text, const VendorKey& vendor_key,
                                                      const MachineId& this_pc, std::int64_t now_ms) {
  // The signature is verified before the payload is parsed, so no field of an unsigned text is
  // interpreted.
  auto verified = verify_signed_text_with_attachment("QKR1", text, vendor_key);
  if (!verified.ok()) return err(std::move(verified).error());
  auto payload = read_signed_payload(verified.value().payload);
  if (!payload.ok()) return err(std::move(payload).error());
  if (auto checked = check_signed_payload(payload.value(), this_pc, now_ms); !checked.ok()) {
    return err(std::move(checked).error());
  }
  return KeyRelease{std::move(payload).value(), std::move(verified.value().attachment)};
}

Result<DatabaseKey, AppError> open_key_release(const DbState& state, std::string_view release,
                                               const std::optional<std::string>& escrow_wrapped,
                                               std::string_view expected_store_id, std::int64_t now_ms) {
  // The state is const here: a successful opening does not use up the request, and the same
  // release can be opened again while it is pending.
  if (!state.pending_key_recovery) return err(AppError::escrow_not_requested());
  const PendingKeyRecovery& pending = *state.pending_key_recovery;
  if (pending.store_id != expected_store_id) return err(AppError::escrow_request_mismatch());
  // An exact text comparison, so the same hexadecimal in another letter case counts as a different
  // copy.
  if (!escrow_wrapped || *escrow_wrapped != pending.escrow_wrapped) return err(AppError::escrow_request_mismatch());

  auto parsed = parse_key_release(release, state.vendor_key, state.machine_identity, now_ms);
  if (!parsed.ok()) return err(AppError::escrow_release(parsed.error()));
  const KeyRelease& checked = parsed.value();
  // The nonce ties the release to one request. If two requests were made for the same backup, a
  // release for the first passes the signature check but stops here.
  if (checked.payload.store_id != expected_store_id || checked.payload.nonce != pending.nonce) {
    return err(AppError::escrow_request_mismatch());
  }
  // The fixed-size span below takes a bare pointer and cannot check the length itself, so it must
  // be known to be 32 by now.
  if (pending.private_key.size() != 32) return err(AppError::escrow_request_mismatch());
  auto opened = open_escrow_blob(checked.sealed_key, std::span<const std::uint8_t, 32>(pending.private_key.data(), 32));
  if (!opened.ok()) return err(AppError::escrow_request_mismatch());
  auto key = database_key_from_bytes(opened.value().span());
  if (!key.ok()) return err(AppError::from(key.error()));
  return std::move(key).value();
}

}  // namespace qiv
