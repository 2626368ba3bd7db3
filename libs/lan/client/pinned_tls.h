// The counter's only trust anchor: the TLS client configuration that accepts exactly one
// server certificate, the SHA-256 of its DER (the pin). A configuration without a pin only
// looks: it accepts any certificate and records what it saw, for the fingerprint the user
// compares before pairing. Names, dates, issuers and chains are never judged; the TLS library
// still checks the handshake's signatures with the presented certificate's key.
//
// Built by the LAN client for itself, for each pairing request and each certificate fetch;
// every build has its own `seen` cell. A configuration is shared by any number of libcurl
// handles and threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "libs/platform/result.h"

namespace qiv {

using Sha256 = std::array<std::uint8_t, 32>;

// White space trimmed, then an even number of hex digits of either case making exactly 32
// bytes; none for anything else.
std::optional<Sha256> parse_sha256_hex(std::string_view text);
std::string sha256_hex(const Sha256& digest);  // 64 lower-case hex digits

// The digest of the last certificate a configuration was shown, replaced at every handshake.
class SeenCertificate {
 public:
  void store(const Sha256& digest);
  std::optional<Sha256> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Sha256> digest_;
};

// Judges the server's end-entity certificate: records its digest, then accepts it when there
// is no pin or when it matches the pin (compared in constant time).
class PinnedVerifier {
 public:
  PinnedVerifier(std::optional<Sha256> pin, std::shared_ptr<SeenCertificate> seen)
      : pin_(pin), seen_(std::move(seen)) {}

  // `der` is the presented certificate; false refuses it.
  bool accept(const std::uint8_t* der, std::size_t size) const;

 private:
  std::optional<Sha256> pin_;
  std::shared_ptr<SeenCertificate> seen_;
};

// What libcurl handles are set up with: TLS 1.2 to 1.3, the library's default suites and
// groups, no client certificate, no CA store, no session resumption (a resumed session would
// skip the check and leave `seen` empty), and the verifier in place of the chain check.
class PinnedTlsConfig {
 public:
  explicit PinnedTlsConfig(PinnedVerifier verifier) : verifier_(std::move(verifier)) {}
  // Sets a handle's TLS options; the configuration must outlive the handle.
  void apply(CURL* handle) const;
  const PinnedVerifier& verifier() const { return verifier_; }

 private:
  PinnedVerifier verifier_;
};

struct PinnedTls {
  std::shared_ptr<const PinnedTlsConfig> config;
  std::shared_ptr<SeenCertificate> seen;
};

// The configuration and its `seen` cell, or the TLS library's text when it cannot be made
// (libcurl not built with OpenSSL, above all).
Result<PinnedTls, std::string> build_pinned_tls_config(std::optional<Sha256> pin);

}  // namespace qiv
