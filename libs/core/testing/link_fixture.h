// A counter's link to a scripted main PC over real TLS on 127.0.0.1: a fake hub behind the LAN
// server, a fault proxy in between, and a link built from a pairing record that points at the
// proxy, with short request time-outs and no waits between attempts. Test support only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "libs/core/counter/link.h"
#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/fault_proxy.h"
#include "libs/lan/testing/server_fixture.h"

namespace qiv::testing {

// The client options of every link a test builds: a request gives up after `timeout`, and the
// client's repeats do not wait.
LanClientOptions quick_link_options(std::chrono::milliseconds timeout = std::chrono::seconds(2));

// A pairing record for the main PC at `address` pinned to `cert_sha256`: device "dev-1"
// named "Till A", store "store-1" "Shop", main PC "Front Desk".
CounterConfig pairing_record(std::string address, std::string cert_sha256);

class LinkFixture {
 public:
  // Call from SetUp under ASSERT_NO_FATAL_FAILURE.
  void start();

  lan_testing::FakeHub& hub() { return *hub_; }
  lan_testing::FaultProxy& proxy() { return *proxy_; }
  CounterLink& link() { return *link_; }
  const std::shared_ptr<CounterLink>& shared_link() const { return link_; }
  const CounterConfig& config() const { return config_; }
  const lan_testing::TestIdentity& identity() const { return server_->identity(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(proxy_->port()); }

  // Says yes once to a hello, so that forwarded requests may start.
  void connect();

 private:
  std::shared_ptr<lan_testing::FakeHub> hub_ = std::make_shared<lan_testing::FakeHub>();
  std::unique_ptr<lan_testing::ServerFixture> server_;
  std::unique_ptr<lan_testing::FaultProxy> proxy_;
  CounterConfig config_;
  std::shared_ptr<CounterLink> link_;
};

}  // namespace qiv::testing
