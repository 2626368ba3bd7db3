// HubCertificate: the main PC's TLS identity, a self-signed certificate and its private key,
// as it is kept in memory and, sealed, in lan-hub.json. Counters pin the SHA-256 of exactly
// these certificate bytes. Both buffers zero themselves when dropped; the key is never
// logged or shown. Made by make_hub_certificate, loaded by the core's load_hub_identity.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/lan/cert_error.h"
#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

struct HubCertificate {
  SecretBytes cert_der;  // X.509, DER
  SecretBytes key_der;   // its private key, PKCS#8 DER
};

// {"cert_der":"<hex>","key_der":"<hex>"}: compact, in that order, lower-case hex. The text is
// what lan-hub.json seals, so it is handed back as a secret.
SecretString write_hub_certificate_json(const HubCertificate& certificate);

// The identity from the parsed JSON text: an object whose `cert_der` and `key_der` are hex
// texts (digits of either case; unknown members ignored). Anything else is Damaged.
Result<HubCertificate, CertError> read_hub_certificate(const nlohmann::json& value);

// SHA-256 of the certificate's DER, 64 lower-case hex digits: what counters pin.
std::string certificate_fingerprint_hex(const HubCertificate& certificate);

// For people comparing fingerprints: the first 16 digits upper-cased, in four groups of four
// joined by single spaces ("3F2A 9C01 B7D4 E5F6").
std::string short_fingerprint(std::string_view fingerprint_hex);

}  // namespace qiv
