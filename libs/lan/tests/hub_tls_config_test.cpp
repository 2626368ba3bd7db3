/*
 * Runs real TLS handshakes over loopback against the configuration built from a hub's certificate
 * and key. A one-shot server thread plays the hub's side while a plain OpenSSL client, held to a
 * single protocol version, connects and reports what it saw. One test compares both ends' results
 * for three TLS versions; the other feeds damaged or mismatched identities to the builder and
 * expects the same kind of error for each. The server's result may be read only after its thread
 * has been joined.
 */
#include "libs/lan/hub_tls_config.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/lan/make_hub_certificate.h"
#include "libs/lan/openssl_ptr.h"

namespace qiv {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::vector<std::uint8_t> bytes_of(const SecretBytes& b) { return {b.data(), b.data() + b.size()}; }

SecretBytes secret_of(std::vector<std::uint8_t> bytes) {
  SecretBytes out(bytes.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// Goes through plain vectors and back, so the copy has the same bytes in buffers of its own.
HubCertificate copy_of(const HubCertificate& c) {
  return {secret_of(bytes_of(c.cert_der)), secret_of(bytes_of(c.key_der))};
}

HubCertificate make() {
  auto made = make_hub_certificate({"shop-pc1"});
  EXPECT_TRUE(made.ok());
  return std::move(made).value();
}

// Accepts one connection on 127.0.0.1 and runs the server's side of the handshake on it with
// the hub's configuration, as the LAN server will.
class OneHandshakeServer {
 public:
  // Port 0 lets the system choose a free port. The acceptor is already listening when the thread
  // starts, so a client may connect before accept is reached. The context is held by reference and
  // must outlive the thread.
  explicit OneHandshakeServer(asio::ssl::context& context)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, &context] {
      tcp::socket socket(io_);
      acceptor_.accept(socket, error_);
      if (error_) return;
      asio::ssl::stream<tcp::socket&> stream(socket, context);
      // Given an error code to fill, the handshake reports failure there and doesn't throw, which
      // on this thread would end the process.
      stream.handshake(asio::ssl::stream_base::server, error_);
    });
  }
  ~OneHandshakeServer() { join(); }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // The server's handshake error (none when it finished).
  boost::system::error_code join() {
    // The thread writes error_ without a lock, so it is read only after the join. The check lets
    // the destructor call this again after a test already has. Without a client, accept keeps
    // waiting and so does the join.
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  boost::system::error_code error_;
};

// When the handshake fails, version and certificate keep their defaults; the count of requests is
// kept either way.
struct ClientView {
  bool finished = false;
  int version = 0;
  std::vector<std::uint8_t> server_certificate;  // DER
  int certificate_requests = 0;                 // times the server asked for a client certificate
};

// A plain OpenSSL client that speaks only `version`. Its security level is 0, so a TLS 1.1
// client really offers TLS 1.1 and it is the server that refuses it.
ClientView connect_speaking(int version, unsigned short port) {
  ClientView view;
  OpenSslPtr<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_security_level(context.get(), 0);
  SSL_CTX_set_cipher_list(context.get(), "DEFAULT:@SECLEVEL=0");
  // Equal minimum and maximum leave the client a single version to offer, so it can't settle on
  // another one.
  SSL_CTX_set_min_proto_version(context.get(), version);
  SSL_CTX_set_max_proto_version(context.get(), version);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  // The callback below is a plain C function pointer and can't capture, so it finds the counter
  // through the context.
  SSL_CTX_set_app_data(context.get(), &view.certificate_requests);
  SSL_CTX_set_client_cert_cb(context.get(), [](SSL* ssl, X509**, EVP_PKEY**) {
    ++*static_cast<int*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    // Zero means no certificate is offered, and the handshake goes on without one.
    return 0;
  });

  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  OpenSslPtr<SSL, SSL_free> ssl(SSL_new(context.get()));
  // OpenSSL doesn't take over the descriptor here; the socket still closes it, after ssl has been
  // freed.
  SSL_set_fd(ssl.get(), socket.native_handle());
  view.finished = SSL_connect(ssl.get()) == 1;
  if (view.finished) {
    view.version = SSL_version(ssl.get());
    X509* peer = SSL_get0_peer_certificate(ssl.get());
    // With no output buffer, i2d_X509 only returns the size needed. The second call writes the
    // bytes and moves the pointer it is given, hence the separate variable.
    int size = peer != nullptr ? i2d_X509(peer, nullptr) : 0;
    view.server_certificate.resize(static_cast<std::size_t>(std::max(size, 0)));
    unsigned char* out = view.server_certificate.data();
    if (size > 0) i2d_X509(peer, &out);
  }
  // A refused handshake leaves entries in this thread's OpenSSL error queue, which could be
  // mistaken for the cause of a later failure.
  ERR_clear_error();
  return view;
}

TEST(HubTlsConfig, TlsTwelveAndThirteenClientsFinishAndSeeTheStoredCertificate) {
  HubCertificate identity = make();
  auto config = build_hub_tls_config(identity);
  ASSERT_TRUE(config.ok()) << config.error().message();

  struct Case {
    int version;
    bool finishes;
  };
  for (Case c : {Case{TLS1_3_VERSION, true}, Case{TLS1_2_VERSION, true}, Case{TLS1_1_VERSION, false}}) {
    SCOPED_TRACE(c.version);
    // Each server accepts a single connection, so every version needs a new one; the configuration
    // is shared by all three.
    OneHandshakeServer server(*config.value());
    ClientView client = connect_speaking(c.version, server.port());
    boost::system::error_code server_error = server.join();
    EXPECT_EQ(client.finished, c.finishes);
    EXPECT_EQ(!server_error, c.finishes) << server_error.message();
    EXPECT_EQ(client.certificate_requests, 0);
    if (c.finishes) {
      EXPECT_EQ(client.version, c.version);
      EXPECT_EQ(client.server_certificate, bytes_of(identity.cert_der));
    }
  }
}

TEST(HubTlsConfig, AnIdentityThatCannotServeIsATlsSetupFailure) {
  HubCertificate good = make();
  HubCertificate other = make();
  auto with = [&](std::vector<std::uint8_t> cert, std::vector<std::uint8_t> key) {
    return HubCertificate{secret_of(std::move(cert)), secret_of(std::move(key))};
  };
  std::vector<std::uint8_t> cert = bytes_of(good.cert_der), key = bytes_of(good.key_der);
  std::vector<std::uint8_t> cert_and_byte = cert;
  cert_and_byte.push_back(0);
  std::vector<std::uint8_t> flipped_key = key;
  // One bit in the middle changes while the length stays the same, unlike the key that was cut
  // short.
  flipped_key[flipped_key.size() / 2] ^= 0x01;

  struct Case {
    const char* what;
    HubCertificate identity;
  };
  Case cases[] = {
      {"key cut short", with(cert, std::vector<std::uint8_t>(key.begin(), key.begin() + key.size() / 2))},
      {"key with a flipped bit", with(cert, flipped_key)},
      {"another certificate's key", with(cert, bytes_of(other.key_der))},
      {"no key", with(cert, {})},
      {"a byte after the certificate, which would not be sent", with(cert_and_byte, key)},
      {"no certificate", with({}, key)},
  };
  for (Case& c : cases) {
    auto r = build_hub_tls_config(c.identity);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, CertError::Kind::Tls) << c.what;
    const std::string prefix = "TLS setup failed: ";
    EXPECT_EQ(r.error().message().substr(0, prefix.size()), prefix) << c.what;
    // Being longer than the prefix means that some cause follows it.
    EXPECT_GT(r.error().message().size(), prefix.size()) << c.what;
  }
  // The good identity copied byte for byte still serves.
  EXPECT_TRUE(build_hub_tls_config(copy_of(good)).ok());
}

}  // namespace
}  // namespace qiv
