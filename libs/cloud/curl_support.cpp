#include "libs/cloud/curl_support.h"

#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace qiv {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

}  // namespace

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path->c_str(), "r"));
  int added = 0;
  if (bio != nullptr && store != nullptr) {
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      // A certificate already in the store (a second site on the same handle) counts too.
      if (X509_STORE_add_cert(store, cert) == 1) ++added;
      X509_free(cert);
    }
  }
  ERR_clear_error();  // the end-of-file condition of the PEM loop
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace qiv
