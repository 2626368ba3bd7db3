/*
 * Starts a LAN server for a test and ties its lifetime to the fixture's. start() makes an identity
 * and hands over to start_presenting(), which wires the fixture's log and clock into the server
 * and keeps the handle. Clients are then made from the port and fingerprint stored there.
 */
#include "libs/lan/testing/server_fixture.h"

#include <boost/asio/ip/address.hpp>

namespace qiv::lan_testing {

Result<std::unique_ptr<ServerFixture>, std::string> ServerFixture::start(std::shared_ptr<LanHub> hub,
                                                                         LanServerLimits limits, std::uint16_t port) {
  auto identity = make_test_identity();
  if (!identity.ok()) return err("test identity: " + identity.error());
  return start_presenting(std::move(hub), std::move(identity).value(), limits, port);
}

Result<std::unique_ptr<ServerFixture>, std::string> ServerFixture::start_presenting(std::shared_ptr<LanHub> hub,
                                                                                    TestIdentity identity,
                                                                                    LanServerLimits limits,
                                                                                    std::uint16_t port) {
  std::unique_ptr<ServerFixture> fixture(new ServerFixture());
  fixture->identity_ = std::move(identity);
  // The server gets a sink and a clock function backed by objects the fixture owns, so they must
  // live until the handle is dropped.
  LanServerOptions options{limits, fixture->log_->sink(), fixture->clock_->function()};
  auto started = start_lan_server({boost::asio::ip::make_address("127.0.0.1"), port}, fixture->identity_.tls,
                                  std::move(hub), std::move(options));
  if (!started.ok()) return err(started.error().message());
  // Asks the server for its port, since the requested one may be 0, and does so before the handle
  // is moved away.
  fixture->port_ = started.value().port();
  fixture->handle_.emplace(std::move(started).value());
  return fixture;
}

ServerFixture::~ServerFixture() { stop(); }

ClientOptions ServerFixture::client_options(std::string source_address) const {
  ClientOptions options;
  options.source_address = std::move(source_address);
  options.pin_sha256 = identity_.cert_sha256;
  return options;
}

Result<std::unique_ptr<TestClient>, std::string> ServerFixture::client(std::string source_address) const {
  return TestClient::connect(port_, client_options(std::move(source_address)));
}

// Resetting an empty optional does nothing, so this also suits a fixture whose server never
// started.
void ServerFixture::stop() { handle_.reset(); }

}  // namespace qiv::lan_testing
