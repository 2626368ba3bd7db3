/*
 * Turns a signed reset code into a grant by stages, where the first refusal ends the work:
 * signature, payload reading, payload checks, store match. parse_reset_code chains the first three
 * and knows nothing of the open store; check_reset_code adds the store comparison and turns
 * refusals into AppError. No state is kept between calls, and the caller passes in the time.
 */
#include "libs/core/keys/reset_code.h"

#include <limits>

#include "libs/core/records/json.h"

namespace qiv {

Result<ResetPayload, SignedCodeError> read_signed_payload(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  RecordResult<nlohmann::json> value = parse_record_text(text);
  if (!value.ok() || !value.value().is_object()) return err(SignedCodeError::malformed());
  RecordResult<ResetPayload> read = read_record([&]() -> ResetPayload {
    RecordFields f(value.value(), 6, 6);
    ResetPayload p;
    std::int64_t v = f.i64(0, "v");
    // The range is tested on the 64-bit value because the cast below would wrap: a v of 257 would
    // become 1 and pass as the supported version.
    if (v < 0 || v > std::numeric_limits<std::uint8_t>::max()) {
      throw nlohmann::json::out_of_range::create(406, "v is outside 0-255", &value.value());
    }
    p.v = static_cast<std::uint8_t>(v);
    p.store_id = f.text(1, "store_id");
    p.machine = f.required(2, "machine").get<MachineId>();
    p.nonce = f.text(3, "nonce");
    p.issued_at = f.i64(4, "issued_at");
    p.expires_at = f.i64(5, "expires_at");
    return p;
  });
  if (!read.ok()) return err(SignedCodeError::malformed());
  return std::move(read).value();
}

Result<void, SignedCodeError> check_signed_payload(const ResetPayload& payload, const MachineId& this_pc,
                                                   std::int64_t now_ms) {
  if (payload.v != 1) return err(SignedCodeError::unsupported_version(payload.v));
  if (auto matched = machine_matches(payload.machine, this_pc); !matched.ok()) return err(std::move(matched).error());
  // The comparison is strict, so with expires_at 1000 a now_ms of 1000 still passes and 1001 is
  // refused. issued_at takes no part.
  if (now_ms > payload.expires_at) return err(SignedCodeError::expired());
  return {};
}

Result<ResetPayload, SignedCodeError> parse_reset_code(std::string_view text, const VendorKey& vendor_key,
                                                       const MachineId& this_pc, std::int64_t now_ms) {
  // The signature comes first, so the JSON reader only sees bytes that the vendor key vouches for.
  auto payload_bytes = verify_signed_text("QSR1", text, vendor_key);
  if (!payload_bytes.ok()) return err(std::move(payload_bytes).error());
  auto payload = read_signed_payload(payload_bytes.value());
  if (!payload.ok()) return err(std::move(payload).error());
  if (auto checked = check_signed_payload(payload.value(), this_pc, now_ms); !checked.ok()) {
    return err(std::move(checked).error());
  }
  return std::move(payload).value();
}

Result<ResetGrant, AppError> check_reset_code(const DbState& state, std::string_view code, std::int64_t now_ms) {
  // The dereference of store_id below relies on this test.
  if (!state.store_id) return err(AppError::database_locked());
  auto payload = parse_reset_code(code, state.vendor_key, state.machine_identity, now_ms);
  if (!payload.ok()) return err(AppError::reset_code(payload.error()));
  if (payload.value().store_id != *state.store_id) return err(AppError::reset_code_wrong_store());
  return ResetGrant{payload.value().nonce, payload.value().expires_at};
}

}  // namespace qiv
