// Maker-signed texts: pieces joined by ".", a tag first, then the payload and a 64-byte
// Ed25519 signature as base64url, and for a key release a fourth piece the signature also
// covers. The maker signs with its own key; this build checks with the vendor public key it
// carries (DbState.vendor_key, store/vendor_key.h). Reset codes, key releases and the tax rule book
// are read through here. Pure: any thread may call it.
//
// The checks run in a fixed order and the first failure ends them: every Unicode white-space
// character is removed (a code broken over lines or pasted with spaces still reads), the
// number of pieces and the tag, each piece's canonical base64url (the signature exactly 64
// bytes), the vendor key's usability, then strict Ed25519: no small-order key or R, no s at or above the
// group order, R compared byte for byte without the cofactor. The payload is not read here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "libs/core/common/signed_code_error.h"
#include "libs/core/store/vendor_key.h"
#include "libs/platform/result.h"

namespace qiv {

// "tag.payload.signature": the payload bytes. Malformed, Crypto (an unusable vendor key) or
// BadSignature.
Result<std::vector<std::uint8_t>, SignedCodeError> verify_signed_text(std::string_view tag, std::string_view text,
                                                                      const VendorKey& vendor_key);

struct SignedPayloadAndAttachment {
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> attachment;
};

// "tag.payload.signature.attachment", the signature made over the payload bytes immediately
// followed by the attachment bytes. The attachment is decoded after the signature.
Result<SignedPayloadAndAttachment, SignedCodeError> verify_signed_text_with_attachment(
    std::string_view tag, std::string_view text, const VendorKey& vendor_key);

}  // namespace qiv
