/*
 * Judges a server by the SHA-256 of its certificate inside libcurl's TLS handshake. Building a
 * configuration first requires a libcurl running on OpenSSL, then joins a verifier and the
 * returned bundle through one shared digest cell. Applying it to a handle registers a hook that
 * swaps OpenSSL's chain check for the callback here, which encodes the certificate as DER and lets
 * the verifier decide whether the handshake goes on.
 */
#include "libs/lan/client/pinned_tls.h"

#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>


#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Replaces OpenSSL's chain check: only the end-entity certificate is looked at.
int verify_certificate(X509_STORE_CTX* store, void* arg) {
  const auto* config = static_cast<const PinnedTlsConfig*>(arg);
  X509* cert = X509_STORE_CTX_get0_cert(store);
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself, hence the free below. A
  // missing certificate and a failed encoding both leave size at or below zero, which refuses the
  // server without asking the verifier.
  int size = cert == nullptr ? -1 : i2d_X509(cert, &der);
  bool accepted = size > 0 && config->verifier().accept(der, static_cast<std::size_t>(size));
  OPENSSL_free(der);
  X509_STORE_CTX_set_error(store, accepted ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
  return accepted ? 1 : 0;
}

CURLcode install_verifier(CURL*, void* ssl_ctx, void* config) {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  // Without SSL_VERIFY_PEER a client's handshake would carry on after the callback returned 0.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, verify_certificate, config);
  return CURLE_OK;
}

// The verify callback is OpenSSL's; another TLS backend would never call it.
std::optional<std::string> tls_backend_problem() {
  // A static local is initialised once even when threads race here, so libcurl's global start runs
  // once and its outcome, failure included, is kept for later builds.
  static const std::optional<std::string> problem = []() -> std::optional<std::string> {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return "libcurl could not start";
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string_view ssl = info != nullptr && info->ssl_version != nullptr ? info->ssl_version : "";
    if (ssl.substr(0, 7) != "OpenSSL") {
      return "libcurl uses " + std::string(ssl.empty() ? "no TLS library" : ssl) + ", not OpenSSL";
    }
    return std::nullopt;
  }();
  return problem;
}

}  // namespace

std::optional<Sha256> parse_sha256_hex(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // Sixty-four digits fill the 32 bytes exactly, so a shorter text cannot leave zeros at the end
  // of the digest.
  if (text.size() != 64) return std::nullopt;
  Sha256 digest{};
  if (!hex_decode_into(text, digest).ok()) return std::nullopt;
  return digest;
}

std::string sha256_hex(const Sha256& digest) { return hex_lower(digest.data(), digest.size()); }

void SeenCertificate::store(const Sha256& digest) {
  std::lock_guard lock(mutex_);
  digest_ = digest;
}

std::optional<Sha256> SeenCertificate::get() const {
  std::lock_guard lock(mutex_);
  return digest_;
}

bool PinnedVerifier::accept(const std::uint8_t* der, std::size_t size) const {
  Sha256 digest{};
  SHA256(der, size, digest.data());
  // Recorded whatever the verdict, so a fetch can show what a refused server presented.
  seen_->store(digest);
  if (!pin_) return true;
  // Collects the differing bits of all 32 bytes with no early exit, so the time taken does not
  // tell where the first mismatch lies. One pair 0x5a and 0x5b leaves 0x01, enough to refuse.
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < digest.size(); ++i) difference |= digest[i] ^ (*pin_)[i];
  return difference == 0;
}

void PinnedTlsConfig::apply(CURL* handle) const {
  // Peer verification on, so a refusal ends the handshake; the verifier is the only judge.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                   static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, install_verifier);
  // libcurl stores this bare pointer and takes no ownership. The cast only satisfies the option's
  // void pointer; the callback reads it back as const.
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<PinnedTlsConfig*>(this));
}

Result<PinnedTls, std::string> build_pinned_tls_config(std::optional<Sha256> pin) {
  if (auto problem = tls_backend_problem()) return err(*problem);
  auto seen = std::make_shared<SeenCertificate>();
  auto config = std::make_shared<const PinnedTlsConfig>(PinnedVerifier(pin, seen));
  return PinnedTls{std::move(config), std::move(seen)};
}

}  // namespace qiv
