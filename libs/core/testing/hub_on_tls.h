// A main PC for the hub's TLS tests: the hub store with Front Desk and Till A registered, a test
// identity, the real hub on a fixed clock, and the real LAN server on 127.0.0.1 once start() is
// called. Test support only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include "libs/core/hub/handler.h"
#include "libs/core/testing/hub_store.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/test_identity.h"

namespace qiv::testing {

inline constexpr std::int64_t kHubNow = 1'767'225'600'000;

class HubOnTls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    store_.register_front_desk_and_till_a();
    auto identity = lan_testing::make_test_identity();
    ASSERT_TRUE(identity.ok()) << identity.error();
    identity_ = std::move(identity).value();
    handler_ = std::make_shared<HubHandler>("0.2.4", identity_.cert_sha256, store_.cell(),
                                            HubClock{[] { return kHubNow; }}, nullptr);
  }

  // Serves `hub` when given (one that wraps handler_), else handler_ itself.
  void start(LanServerOptions options = {}, std::shared_ptr<LanHub> hub = nullptr) {
    auto server = start_lan_server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0),
                                   identity_.tls, hub ? std::move(hub) : handler_, options);
    ASSERT_TRUE(server.ok()) << server.error().message();
    server_.emplace(std::move(server).value());
    address_ = "127.0.0.1:" + std::to_string(server_->port());
  }

  HubStore store_;
  lan_testing::TestIdentity identity_;
  std::shared_ptr<HubHandler> handler_;
  std::optional<LanServerHandle> server_;
  std::string address_;  // host:port of the server once started
};

}  // namespace qiv::testing
