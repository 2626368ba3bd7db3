// ServerFixture: a LAN server on 127.0.0.1 with a test identity, its log kept in memory and
// its monotonic clock in the test's hands, for any hub (a FakeHub, or a real hub behind a
// wrapper). Clients made here pin the server's certificate. Test support.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "libs/lan/lan_server.h"
#include "libs/lan/testing/captured_log.h"
#include "libs/lan/testing/manual_clock.h"
#include "libs/lan/testing/raw_client.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/testing/test_identity.h"
#include "libs/platform/result.h"

namespace qiv::lan_testing {

class ServerFixture {
 public:
  // Starts the server on 127.0.0.1:`port` (0: any free port) with `limits`.
  static Result<std::unique_ptr<ServerFixture>, std::string> start(std::shared_ptr<LanHub> hub,
                                                                   LanServerLimits limits = {},
                                                                   std::uint16_t port = 0);
  // The same, presenting `identity` (another certificate, an old TLS version only).
  static Result<std::unique_ptr<ServerFixture>, std::string> start_presenting(std::shared_ptr<LanHub> hub,
                                                                              TestIdentity identity,
                                                                              LanServerLimits limits = {},
                                                                              std::uint16_t port = 0);
  ~ServerFixture();

  std::uint16_t port() const { return port_; }
  const TestIdentity& identity() const { return identity_; }
  CapturedLog& log() { return *log_; }
  ManualClock& clock() { return *clock_; }

  // Options for a client that pins this server's certificate, leaving from `source_address`.
  ClientOptions client_options(std::string source_address = "127.0.0.1") const;
  Result<std::unique_ptr<TestClient>, std::string> client(std::string source_address = "127.0.0.1") const;

  // Drops the server's handle: returns once the server has stopped. Safe to call twice.
  void stop();

 private:
  ServerFixture() = default;

  TestIdentity identity_;
  // Declared before the handle, so they outlive the server that writes and reads them.
  std::unique_ptr<CapturedLog> log_ = std::make_unique<CapturedLog>();
  std::unique_ptr<ManualClock> clock_ = std::make_unique<ManualClock>();
  std::optional<LanServerHandle> handle_;
  std::uint16_t port_ = 0;
};

}  // namespace qiv::lan_testing
