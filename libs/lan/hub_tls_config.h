// The TLS server configuration of the LAN server, built from the main PC's identity at every
// start of the hub. It is shared by every connection of the server and never changed after it
// is built (Asio's streams take it by non-const reference, hence the plain pointer type).
#pragma once

#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "libs/lan/cert_error.h"
#include "libs/lan/hub_certificate.h"
#include "libs/platform/result.h"

namespace qiv {

// TLS 1.2 to 1.3 with OpenSSL's default suites and groups; no client certificate asked for
// (counters authenticate per request). The one certificate sent is exactly `cert_der`: a
// certificate that OpenSSL would send as other bytes (trailing bytes, a non-canonical
// encoding) is refused, since counters pin the SHA-256 of the stored bytes. The key is read
// from `key_der` as PKCS#8 and checked against the certificate. Any failure is Tls with the
// library's message.
Result<std::shared_ptr<boost::asio::ssl::context>, CertError> build_hub_tls_config(const HubCertificate& identity);

}  // namespace qiv
