// A main PC's TLS identity made for one test: the certificate and key, the server's TLS
// configuration built from them, and the fingerprint a pinned client expects. Test support.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "libs/lan/hub_certificate.h"
#include "libs/platform/result.h"

namespace qiv::lan_testing {

struct TestIdentity {
  HubCertificate certificate;
  std::shared_ptr<boost::asio::ssl::context> tls;  // build_hub_tls_config of the certificate
  std::string cert_sha256;                         // 64 lower-case hex digits
};

Result<TestIdentity, std::string> make_test_identity();

// A self-signed identity as make_test_identity makes it, but naming `dns_name` beside the
// hub's own name and valid only from `not_before` to `not_after` (ASN.1 times, "20000101000000Z"): an expired
// certificate for another host, say.
Result<TestIdentity, std::string> make_test_identity_valid(const std::string& dns_name, const std::string& not_before,
                                                           const std::string& not_after);

// The identity of a certificate made elsewhere (a running program's lan-hub.json, say).
Result<TestIdentity, std::string> test_identity_of(HubCertificate certificate);

// The identity in two PEM files (a certificate and its key), e.g. one signed by a test CA.
Result<TestIdentity, std::string> test_identity_from_pem(const std::string& cert_path, const std::string& key_path);

// The same identity again, for one main PC served at a second port (it moved).
TestIdentity same_identity(const TestIdentity& identity);

// Restricts the identity's server to exactly one TLS version (e.g. TLS1_1_VERSION), lowering
// OpenSSL's security level so that it agrees to speak an old one. Call before serving.
void speak_only(TestIdentity& identity, int tls_version);

}  // namespace qiv::lan_testing
