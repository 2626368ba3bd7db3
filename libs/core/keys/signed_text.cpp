/*
 * Checks a dotted, signed text and hands back its decoded bytes. Both public functions go through
 * verify_pieces, which strips white space, splits, decodes and verifies, and differ only in
 * whether a fourth piece is expected. The decoded pieces are returned only after the signature has
 * matched.
 */
#include "libs/core/keys/signed_text.h"

#include <sodium.h>

#include <optional>
#include <string>

#include "libs/platform/base64url.h"
#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

constexpr std::size_t kSignatureSize = crypto_sign_BYTES;

// The text without its white-space characters; none when it is not UTF-8, where a character
// boundary, and so white space, cannot be told.
std::optional<std::string> without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;  // start of the characters read but not yet copied
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(text[pos]);
    bool white = false;
    // A byte below 0x80 is a whole UTF-8 character by itself, so it can be tested directly.
    if (byte < 0x80) {  // most of a signed text: read without decoding
      ++pos;
      white = is_white_space(byte);
    } else {
      std::optional<char32_t> c = decode_utf8_strict(text, pos);
      if (!c) return std::nullopt;
      white = is_white_space(*c);
    }
    // Text is copied in runs, not character by character. For "AB CD" the space at 2 copies "AB"
    // and sets kept to 3; the append after the loop adds "CD". Consecutive blanks copy empty runs.
    if (white) {
      out.append(text, kept, start - kept);
      kept = pos;
    }
  }
  out.append(text, kept);
  return out;
}

// Empty pieces are kept, so "a..b" gives three and an empty text gives one; pieces[0] therefore
// always exists. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_at_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return pieces;
    start = dot + 1;
  }
}

Result<SignedPayloadAndAttachment, SignedCodeError> verify_pieces(std::string_view tag, std::string_view text,
                                                                  bool with_attachment, const VendorKey& vendor_key) {
  std::optional<std::string> compact = without_white_space(text);
  if (!compact) return err(SignedCodeError::malformed());
  std::vector<std::string_view> pieces = split_at_dots(*compact);
  if (pieces.size() != (with_attachment ? 4u : 3u) || pieces[0] != tag) return err(SignedCodeError::malformed());

  std::optional<std::vector<std::uint8_t>> payload = base64url_decode(pieces[1]);
  if (!payload) return err(SignedCodeError::malformed());
  std::optional<std::vector<std::uint8_t>> signature = base64url_decode(pieces[2]);
  // libsodium takes the signature as a bare pointer and reads 64 bytes from it, so a shorter one
  // must be stopped here.
  if (!signature || signature->size() != kSignatureSize) return err(SignedCodeError::malformed());
  std::vector<std::uint8_t> attachment;
  if (with_attachment) {
    std::optional<std::vector<std::uint8_t>> decoded = base64url_decode(pieces[3]);
    if (!decoded) return err(SignedCodeError::malformed());
    attachment = std::move(*decoded);
  }

  // The key is looked at only after the text has decoded, so a badly formed text is reported as
  // malformed even when the key is unusable.
  if (vendor_key.problem()) return err(SignedCodeError::crypto(*vendor_key.problem()));
  std::vector<std::uint8_t> signed_bytes;
  // Without an attachment the payload is verified in place, with no copy. The pointer must not be
  // used once the payload is moved into the result.
  const std::vector<std::uint8_t>* message = &*payload;
  if (with_attachment) {
    signed_bytes.reserve(payload->size() + attachment.size());
    signed_bytes.insert(signed_bytes.end(), payload->begin(), payload->end());
    signed_bytes.insert(signed_bytes.end(), attachment.begin(), attachment.end());
    message = &signed_bytes;
  }
  // libsodium's verification is the strict one: it refuses a small-order key or R and an
  // unreduced s, and compares the recomputed R with the signature's byte for byte.
  if (crypto_sign_verify_detached(signature->data(), message->data(), message->size(), vendor_key.bytes().data()) !=
      0) {
    return err(SignedCodeError::bad_signature());
  }
  return SignedPayloadAndAttachment{std::move(*payload), std::move(attachment)};
}

}  // namespace

Result<std::vector<std::uint8_t>, SignedCodeError> verify_signed_text(std::string_view tag, std::string_view text,
                                                                      const VendorKey& vendor_key) {
  auto verified = verify_pieces(tag, text, false, vendor_key);
  if (!verified.ok()) return err(std::move(verified).error());
  // The attachment is empty on this path, so only the payload is passed on.
  return std::move(verified.value().payload);
}

Result<SignedPayloadAndAttachment, SignedCodeError> verify_signed_text_with_attachment(
    std::string_view tag, std::string_view text, const VendorKey& vendor_key) {
  return verify_pieces(tag, text, true, vendor_key);
}

}  // namespace qiv
