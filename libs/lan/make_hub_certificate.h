// Making the main PC's TLS identity: a new self-signed certificate, made once per PC (the core's
// load_hub_identity calls it when lan-hub.json is absent). Counters check only the SHA-256 of
// the whole certificate, so its fields serve people and TLS libraries, not trust.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/lan/cert_error.h"
#include "libs/lan/hub_certificate.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr std::string_view kHubDnsName = "qiv-main.local";
inline constexpr std::string_view kHubCommonName = "Quorvex main PC";

// The certificate's DNS names: kHubDnsName, then each given name trimmed and fully
// lower-cased, kept only when it is not empty, holds nothing but ASCII letters, digits, "-"
// and ".", and is not listed yet.
std::vector<std::string> hub_dns_names(const std::vector<std::string>& pc_names);

// X.509 version 3 with the single common name kHubCommonName as subject and issuer, the DNS
// names above as its only extension (subject alternative names, in order), a random positive
// 127-bit serial, valid from 1975-01-01 to 4096-01-01 (UTC), a new P-256 key, signed
// ecdsa-with-SHA256. Any failure is Make with the library's message.
Result<HubCertificate, CertError> make_hub_certificate(const std::vector<std::string>& pc_names);

}  // namespace qiv
