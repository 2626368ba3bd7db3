// Test-only stand-ins for the web sites the program talks to over HTTPS: a certificate
// authority made in memory, and a small HTTPS (or plain HTTP) server on 127.0.0.1 that
// answers every request the same way and counts the connections it was asked on.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace qiv::stand_in {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// A server's certificate and private key, both PEM.
struct ServerIdentity {
  std::string cert_pem;
  std::string key_pem;
};

// A self-signed P-256 certificate authority that lives for one test.
class TestCa {
 public:
  explicit TestCa(const std::string& common_name);

  // A server certificate signed by this CA whose subject alternative name is the given
  // IP address ("127.0.0.1") or, when is_ip is false, the given DNS name.
  ServerIdentity issue(const std::string& name, bool is_ip = true) const;
  std::string cert_pem() const;
  void write_cert(const std::filesystem::path& file) const;

 private:
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
  std::unique_ptr<X509, X509Free> cert_;
};

// How the stand-in answers every request.
struct StandInReply {
  bool hang = false;  // accept the connection, then say nothing until the stand-in stops
  int status = 200;
  // The Date header: this machine's clock shifted by clock_offset_secs, read when answering;
  // date_text instead when set; no Date header when neither is set.
  std::optional<std::int64_t> clock_offset_secs;
  std::optional<std::string> date_text;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers
};

class TlsStandIn {
 public:
  // An HTTPS server with this identity.
  TlsStandIn(const ServerIdentity& identity, StandInReply reply);
  // A plain HTTP server.
  explicit TlsStandIn(StandInReply reply);
  ~TlsStandIn();
  TlsStandIn(const TlsStandIn&) = delete;
  TlsStandIn& operator=(const TlsStandIn&) = delete;

  // The root address, e.g. "https://127.0.0.1:40123/".
  std::string url() const;
  int connections() const { return connections_.load(); }

 private:
  void start();
  void serve();
  void answer(int fd);

  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;  // null: plain HTTP
  StandInReply reply_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::vector<int> held_;  // connections of a hanging stand-in, closed at the end
  std::thread thread_;
};

// Epoch seconds as an IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string imf_fixdate(std::int64_t epoch_secs);

// A root address on 127.0.0.1 where nothing listens.
std::string refused_url();

}  // namespace qiv::stand_in
