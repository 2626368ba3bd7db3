/*
 * Builds the server's TLS context from the stored identity in one pass: protocol range,
 * certificate, then key. Each step returns at its first failure, so a caller gets either a
 * complete context or an error. The parsed OpenSSL objects are held by owning pointers and freed
 * on every path.
 */
#include "libs/lan/hub_tls_config.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "libs/lan/openssl_error.h"
#include "libs/lan/openssl_ptr.h"

namespace qiv {
namespace {

using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = OpenSslPtr<X509, X509_free>;
using Pkcs8Ptr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

CertError failed(std::string_view step) { return CertError::tls(take_openssl_error(step)); }

// The certificate as OpenSSL will send it, or none when that would not be the stored bytes.
X509Ptr parse_certificate(const SecretBytes& der) {
  // d2i_X509 advances the pointer it is given, hence a copy.
  const unsigned char* p = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!certificate) return nullptr;
  // With no output buffer this only measures. An 800-byte certificate with one stray byte after it
  // measures 800 against 801 stored and is refused.
  int size = i2d_X509(certificate.get(), nullptr);
  if (size < 0 || static_cast<std::size_t>(size) != der.size()) return nullptr;
  std::vector<unsigned char> sent(der.size());
  unsigned char* out = sent.data();
  i2d_X509(certificate.get(), &out);
  if (!std::equal(sent.begin(), sent.end(), der.data())) return nullptr;
  return certificate;
}

PkeyPtr parse_pkcs8_key(const SecretBytes& der) {
  const unsigned char* p = der.data();
  Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
  // The parser stops at the end of the structure, so a pointer short of the buffer's end means
  // trailing bytes.
  if (!info || p != der.data() + der.size()) return nullptr;
  return PkeyPtr(EVP_PKCS82PKEY(info.get()));
}

}  // namespace

Result<std::shared_ptr<boost::asio::ssl::context>, CertError> build_hub_tls_config(const HubCertificate& identity) {
  // OpenSSL's error queue is per thread; entries left by earlier work could otherwise be reported
  // as this call's failure.
  ERR_clear_error();
  std::shared_ptr<boost::asio::ssl::context> context;
  try {
    context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  } catch (const std::exception& e) {
    return err(CertError::tls(e.what()));
  }
  SSL_CTX* native = context->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    return err(failed("cannot limit the protocol versions"));
  }
  SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);

  X509Ptr certificate = parse_certificate(identity.cert_der);
  if (!certificate) return err(failed("the certificate is not one DER certificate"));
  if (SSL_CTX_use_certificate(native, certificate.get()) != 1) return err(failed("cannot use the certificate"));
  PkeyPtr key = parse_pkcs8_key(identity.key_der);
  if (!key) return err(failed("the key is not a PKCS#8 private key"));
  // The certificate must be set first, so that OpenSSL can compare the key with it. A key of
  // another type may be accepted by the first call, and the second then finds no certificate for
  // it.
  if (SSL_CTX_use_PrivateKey(native, key.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
    return err(failed("the key does not belong to the certificate"));
  }
  return context;
}

}  // namespace qiv
