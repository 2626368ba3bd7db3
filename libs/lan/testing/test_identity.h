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

}  // namespace qiv::lan_testing
