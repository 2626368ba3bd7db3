// MdnsFixture: a private mDNS responder for tests (mdns-fixture.sh beside this file, which the
// JS tests use too): a system bus of its own and an Avahi daemon confined to a network namespace
// with loopback only, so nothing reaches the machine's network. Stopped by process id, its
// namespace deleted and its folder removed when it goes out of scope.
//
// It needs root: unavailable() says why it cannot run here, and the tests fail with that text
// rather than pass without it. One runs at a time on a machine (the daemon's pid file is
// machine-wide): a second start waits for the first to stop, and the tests that use it share
// one CTest resource lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qiv::lan_testing {

class MdnsFixture {
 public:
  static std::optional<std::string> unavailable();

  // Starts the responder; with `second_address` ("10.77.0.1/24") the namespace has a second
  // interface holding it, so every service resolves once on each interface. Throws
  // std::runtime_error with the script's words when it cannot start.
  explicit MdnsFixture(const std::string& second_address = "");
  ~MdnsFixture();
  MdnsFixture(const MdnsFixture&) = delete;
  MdnsFixture& operator=(const MdnsFixture&) = delete;

  // What DBUS_SYSTEM_BUS_ADDRESS must be for a program to use this responder.
  const std::string& bus_address() const { return bus_address_; }
  // Sets DBUS_SYSTEM_BUS_ADDRESS in this process. The bus library reads it once per process:
  // call it before the first discovery call.
  void use_in_this_process() const;
  // Stops both daemons now; safe to call twice.
  void stop();

 private:
  std::filesystem::path dir_;
  std::string bus_address_;
  bool running_ = false;
};

}  // namespace qiv::lan_testing
