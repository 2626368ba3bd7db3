// TestClient: a counter-like HTTPS client for the LAN server's tests, Beast over OpenSSL on
// its own run time. It pins the server's certificate through a verify callback (or only looks
// at it), can leave from another loopback address (127.0.0.2) and send anything: whole
// requests, raw heads, parts of bodies, a head one byte at a time. Every wait is bounded by a
// generous deadlock bound, never used as a timing. One thread uses one client. Test support.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/lan/testing/http_answer.h"
#include "libs/platform/result.h"

namespace qiv::lan_testing {

struct ClientOptions {
  std::string source_address;             // empty: the system's choice
  std::optional<std::string> pin_sha256;  // the certificate's SHA-256 to accept; none: any
  int tls_version = 0;                    // e.g. TLS1_1_VERSION to speak only that; 0: 1.2 to 1.3
  std::chrono::milliseconds bound{std::chrono::seconds(60)};
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class TestClient {
 public:
  // TCP to 127.0.0.1:port, then the TLS handshake; the error text of whichever failed.
  static Result<std::unique_ptr<TestClient>, std::string> connect(std::uint16_t port, ClientOptions options = {});
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // A POST with Content-Length, content-type application/json and `headers`, then its answer.
  Result<HttpAnswer, std::string> post(std::string_view target, std::string_view body, const Headers& headers = {});
  // Bytes as they are, inside TLS.
  Result<void, std::string> send(std::string_view bytes);
  // Reads one answer; an interim 100 is one of its own.
  Result<HttpAnswer, std::string> read_answer();
  // Reads until the server closes the connection or the bound passes.
  CloseSeen wait_closed();
  // Sends one byte at a time, `gap` apart, until the server has closed or the bytes run out;
  // true when the server closed first.
  bool trickle(std::string_view bytes, std::chrono::milliseconds gap);
  // True once the server has closed its side (checked without waiting).
  bool server_closed() const;

  // The SHA-256 of the certificate the server presented, 64 lower-case hex digits.
  const std::string& server_cert_sha256() const;
  std::string local_address() const;

 private:
  struct Impl;
  explicit TestClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whole request heads, for the tests that send raw bytes.
std::string post_head(std::string_view target, std::size_t content_length, const Headers& headers = {});

}  // namespace qiv::lan_testing
