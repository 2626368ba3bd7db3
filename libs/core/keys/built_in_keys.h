// The maker's values built into the program: the vendor key that checks maker-signed texts,
// the key-recovery key the database key is sealed to, and the owner's dashboard link. Setup
// reads the keys once (a test build may name others in its settings, read by the same rules);
// app_info and the opener read the link. Pure: any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/platform/result.h"

namespace qiv {

// What setup prints and logs before the program stops on a malformed vendor key.
inline constexpr std::string_view kMalformedVendorKey = "QIV_VENDOR_PUBLIC_KEY must contain 64 hex characters";

// A key text: trimmed of white space, then two hexadecimal digits (either case) per byte and
// exactly 32 bytes; none for anything else (odd length, another character, another count).
std::optional<std::array<std::uint8_t, 32>> public_key_from_hex(std::string_view text);

// The vendor key from `text` (by default the build's); a malformed one is a build fault that
// stops the program, so the error is kMalformedVendorKey. Whether the bytes are a usable
// Ed25519 point is VendorKey's check.
Result<std::array<std::uint8_t, 32>, std::string> vendor_public_key();
Result<std::array<std::uint8_t, 32>, std::string> vendor_public_key(std::string_view text);

// The key-recovery key from `text` (by default the build's); none when empty or malformed,
// and maker-assisted recovery is then unavailable. Never a failure.
std::optional<std::array<std::uint8_t, 32>> escrow_public_key();
std::optional<std::array<std::uint8_t, 32>> escrow_public_key(std::string_view text);

// The build's dashboard link trimmed of white space, not otherwise checked.
std::string owner_dashboard_url();
std::string owner_dashboard_url(std::string_view built_in);

}  // namespace qiv
