#include "libs/core/keys/built_in_keys.h"

#include "libs/platform/hex_text.h"
#include "libs/platform/unicode_text.h"
#include "qiv/build_settings.h"

namespace qiv {

std::optional<std::array<std::uint8_t, 32>> public_key_from_hex(std::string_view text) {
  std::string_view hex = trim_white_space(text);
  std::array<std::uint8_t, 32> key{};
  // Two digits per byte and 32 bytes: an odd length or another count is malformed, and so is
  // any character that is not a hexadecimal digit.
  if (hex.size() != 2 * key.size() || !hex_decode_into(hex, key).ok()) return std::nullopt;
  return key;
}

Result<std::array<std::uint8_t, 32>, std::string> vendor_public_key() {
  return vendor_public_key(build::kVendorPublicKeyHex);
}

Result<std::array<std::uint8_t, 32>, std::string> vendor_public_key(std::string_view text) {
  std::optional<std::array<std::uint8_t, 32>> key = public_key_from_hex(text);
  if (!key) return err(std::string(kMalformedVendorKey));
  return *key;
}

std::optional<std::array<std::uint8_t, 32>> escrow_public_key() {
  return escrow_public_key(build::kEscrowPublicKeyHex);
}

std::optional<std::array<std::uint8_t, 32>> escrow_public_key(std::string_view text) {
  return public_key_from_hex(text);
}

std::string owner_dashboard_url() { return owner_dashboard_url(build::kOwnerWebUrl); }

std::string owner_dashboard_url(std::string_view built_in) {
  return std::string(trim_white_space(built_in));
}

}  // namespace qiv
