/*
 * Sets up a counter's link to a test server with a fault proxy in between, using short waits.
 * start() brings up server, proxy and link in that order, since each needs values from the one
 * before, and connect() then makes the first hello.
 */
#include "libs/core/testing/link_fixture.h"

#include <gtest/gtest.h>

namespace qiv::testing {

LanClientOptions quick_link_options(std::chrono::milliseconds timeout) {
  LanClientOptions options;
  options.connect_timeout = timeout;
  options.request_timeout = timeout;
  options.quick_connect_timeout = timeout;
  options.quick_request_timeout = timeout;
  options.pair_timeout = timeout;
  options.fetch_timeout = timeout;
  // Pauses the client takes through this hook return at once.
  options.sleep = [](std::chrono::milliseconds) {};
  return options;
}

CounterConfig pairing_record(std::string address, std::string cert_sha256) {
  // Filled by position, so a swap of two neighbouring texts would still compile.
  return CounterConfig{std::move(address), std::move(cert_sha256), "dev-1", std::string(64, '5'),
                       "store-1", "Shop", "Front Desk", "Till A", 1'767'000'000'000};
}

void LinkFixture::start() {
  auto server = lan_testing::ServerFixture::start(hub_);
  ASSERT_TRUE(server.ok()) << server.error();
  server_ = std::move(server).value();
  // The proxy gets the server's own identity, whose certificate hash also goes into the pairing
  // record.
  auto proxy = lan_testing::FaultProxy::start(server_->identity(), server_->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  proxy_ = std::move(proxy).value();
  config_ = pairing_record(address(), server_->identity().cert_sha256);
  auto link = open_counter_link(config_, "0.2.4", quick_link_options());
  ASSERT_TRUE(link.ok()) << link.error().message;
  link_ = std::move(link).value();
}

void LinkFixture::connect() {
  // Needs a start() that succeeded, as link_ is empty before it.
  auto hello = hello_main(*link_);
  ASSERT_TRUE(hello.ok()) << hello.error().message;
}

}  // namespace qiv::testing
