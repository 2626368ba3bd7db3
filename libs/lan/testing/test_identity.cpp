/*
 * Builds the TLS identities that test servers present, from a fresh certificate, a re-dated one or
 * a pair of PEM files. These routes end in test_identity_of(), which derives the TLS context and
 * the fingerprint from the DER bytes, so the three parts of an identity agree. Failures come back
 * as text.
 */
#include "libs/lan/testing/test_identity.h"

#include <algorithm>
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "libs/lan/hub_tls_config.h"
#include "libs/lan/make_hub_certificate.h"
#include "libs/lan/openssl_ptr.h"

namespace qiv::lan_testing {
namespace {

using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = OpenSslPtr<X509, X509_free>;

// Encodes an OpenSSL object as DER in two passes: the first, with no output, only returns the
// size, and the second fills a buffer of that size. The encoder moves the pointer it is given past
// what it wrote, so it gets a separate one. An object that cannot be encoded gives empty bytes.
template <class T, class Encode>
SecretBytes der_of(const T* object, Encode encode) {
  int size = encode(object, nullptr);
  if (size <= 0) return {};
  SecretBytes der(static_cast<std::size_t>(size));
  unsigned char* at = der.data();
  encode(object, &at);
  return der;
}

}  // namespace

Result<TestIdentity, std::string> test_identity_of(HubCertificate certificate) {
  auto tls = build_hub_tls_config(certificate);
  if (!tls.ok()) return err(tls.error().message());
  // Computed before the certificate is moved into the result.
  std::string sha256 = certificate_fingerprint_hex(certificate);
  return TestIdentity{std::move(certificate), std::move(tls).value(), std::move(sha256)};
}

Result<TestIdentity, std::string> make_test_identity() {
  auto made = make_hub_certificate({"test-main"});
  if (!made.ok()) return err(made.error().message());
  return test_identity_of(std::move(made).value());
}

Result<TestIdentity, std::string> make_test_identity_valid(const std::string& dns_name, const std::string& not_before,
                                                           const std::string& not_after) {
  auto made = make_hub_certificate({dns_name});
  if (!made.ok()) return err(made.error().message());
  // The d2i functions advance the pointer they are given, so they work on a local copy of it.
  const unsigned char* cert_at = made.value().cert_der.data();
  X509Ptr cert(d2i_X509(nullptr, &cert_at, static_cast<long>(made.value().cert_der.size())));
  const unsigned char* key_at = made.value().key_der.data();
  PkeyPtr key(d2i_AutoPrivateKey(nullptr, &key_at, static_cast<long>(made.value().key_der.size())));
  if (!cert || !key) return err(std::string("cannot read the made identity"));
  // The hub's own name stays first among the names; only the dates are the test's.
  if (ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), not_before.c_str()) != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), not_after.c_str()) != 1 ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return err(std::string("cannot re-date the certificate"));
  }
  // The dates lie inside the signed part, which is why the certificate was signed again with its
  // own key before being encoded here. The key is unchanged and its bytes are simply moved over.
  HubCertificate redated{der_of(cert.get(), i2d_X509), std::move(made.value().key_der)};
  return test_identity_of(std::move(redated));
}

Result<TestIdentity, std::string> test_identity_from_pem(const std::string& cert_path, const std::string& key_path) {
  X509Ptr cert;
  PkeyPtr key;
  // A file that cannot be opened leaves its pointer null, just as one that cannot be parsed does;
  // the check after both reads covers the two cases.
  if (FILE* f = std::fopen(cert_path.c_str(), "r")) {
    cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (FILE* f = std::fopen(key_path.c_str(), "r")) {
    key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (!cert || !key) return err("cannot read " + cert_path + " and " + key_path);
  // Brings the key into PKCS#8 form, whichever private key format the PEM file held.
  OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> pkcs8(EVP_PKEY2PKCS8(key.get()));
  if (!pkcs8) return err(std::string("cannot encode the key"));
  return test_identity_of(HubCertificate{der_of(cert.get(), i2d_X509), der_of(pkcs8.get(), i2d_PKCS8_PRIV_KEY_INFO)});
}

// Setting the lowest and highest version to the same value leaves just that one. The change is
// made on the context itself, so it also reaches other identities that share it.
void speak_only(TestIdentity& identity, int tls_version) {
  SSL_CTX* context = identity.tls->native_handle();
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_min_proto_version(context, tls_version);
  SSL_CTX_set_max_proto_version(context, tls_version);
}

namespace {

SecretBytes copy_of(const SecretBytes& bytes) {
  SecretBytes copy(bytes.size());
  std::copy(bytes.span().begin(), bytes.span().end(), copy.span().begin());
  return copy;
}

}  // namespace

// The certificate and key bytes are duplicated, but the TLS context is shared: a speak_only() on
// either identity changes both.
TestIdentity same_identity(const TestIdentity& identity) {
  return {HubCertificate{copy_of(identity.certificate.cert_der), copy_of(identity.certificate.key_der)}, identity.tls,
          identity.cert_sha256};
}

}  // namespace qiv::lan_testing
