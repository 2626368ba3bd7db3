/*
 * Turns the hub's certificate and private key into a JSON text of hex digits and back, and hashes
 * the certificate for pinning. Reading takes an already parsed value and fails as a whole if
 * either member does not decode. The short fingerprint is cut from the hex digest text, not
 * computed from the certificate.
 */
#include "libs/lan/hub_certificate.h"

#include <openssl/evp.h>

#include <cctype>

#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

// A member's hex decoded straight into a secret buffer, so the key never sits in a plain one.
bool decode_member(const nlohmann::json& value, const char* name, SecretBytes& out) {
  auto member = value.find(name);
  if (member == value.end() || !member->is_string()) return false;
  const std::string& hex = member->get_ref<const std::string&>();
  // Halving rounds down, so three digits would otherwise get a one-byte buffer.
  if (hex.size() % 2 != 0) return false;
  SecretBytes bytes(hex.size() / 2);
  if (!hex_decode_into(hex, bytes.span()).ok()) return false;
  // Reached after a full decode, so a failure leaves the caller's buffer as it was.
  out = std::move(bytes);
  return true;
}

}  // namespace

SecretString write_hub_certificate_json(const HubCertificate& certificate) {
  static constexpr std::string_view kCert = "{\"cert_der\":\"";
  static constexpr std::string_view kKey = "\",\"key_der\":\"";
  static constexpr std::string_view kEnd = "\"}";
  std::string text;
  // Room for everything up front: a reallocation would leave key digits in freed memory.
  text.reserve(kCert.size() + kKey.size() + kEnd.size() +
               2 * (certificate.cert_der.size() + certificate.key_der.size()));
  text += kCert;
  append_hex_lower(text, certificate.cert_der.data(), certificate.cert_der.size());
  text += kKey;
  append_hex_lower(text, certificate.key_der.data(), certificate.key_der.size());
  text += kEnd;
  return SecretString(std::move(text));
}

Result<HubCertificate, CertError> read_hub_certificate(const nlohmann::json& value) {
  HubCertificate certificate;
  if (!value.is_object() || !decode_member(value, "cert_der", certificate.cert_der) ||
      !decode_member(value, "key_der", certificate.key_der)) {
    return err(CertError::damaged());
  }
  return certificate;
}

std::string certificate_fingerprint_hex(const HubCertificate& certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-256 sets size to 32, so 32 bytes of the larger array become 64 digits.
  EVP_Digest(certificate.cert_der.data(), certificate.cert_der.size(), digest, &size, EVP_sha256(), nullptr);
  return hex_lower(digest, size);
}

std::string short_fingerprint(std::string_view fingerprint_hex) {
  std::string out;
  for (std::size_t i = 0; i < 16 && i < fingerprint_hex.size(); ++i) {
    // Spaces go before digits 4, 8 and 12, counted from zero: "3f2a9c01" gives "3F2A 9C01", with
    // none at either end.
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(fingerprint_hex[i]))));
  }
  return out;
}

}  // namespace qiv
