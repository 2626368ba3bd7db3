// Stopping the LAN server while a counter's batch runs in the real hub on a real store: the
// stop returns only after the batch has committed, and the counter's retry is answered from
// what was stored. A batch whose counter went away still commits.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "libs/core/hub/handler.h"
#include "libs/core/testing/counter_plans.h"
#include "libs/core/testing/hub_store.h"
#include "libs/lan/testing/gate.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using lan_testing::Gate;
using lan_testing::Headers;
using lan_testing::ServerFixture;

constexpr std::int64_t kT = 1'767'225'600'000;
const Headers kAuth = {{"Authorization", "Device dev-a:secret-a"}};

// The real hub with authentication from a fixed table (the hub's own comes with the hub
// service); its batch waits at a gate before it runs and says when it has returned.
class GatedHub final : public LanHub {
 public:
  GatedHub(std::shared_ptr<HubHandler> real, Gate& gate) : real_(std::move(real)), gate_(gate) {}

  Result<PairResponse, LanError> pair(const PairRequest& request, std::string_view peer) override {
    return real_->pair(request, peer);
  }
  Result<CounterIdentity, LanError> authenticate(std::string_view id, std::string_view secret,
                                                 std::string_view) override {
    if (id == "dev-a" && secret == "secret-a") return CounterIdentity{"dev-a", "Till A"};
    return err(lan_error("LAN_NOT_PAIRED", "This counter is not paired with the main PC. Pair it again."));
  }
  Result<HelloResponse, LanError> hello(const CounterIdentity& who, const Hello& request) override {
    return real_->hello(who, request);
  }
  Result<nlohmann::ordered_json, LanError> query(const CounterIdentity& who, const QueryRequest& request) override {
    return real_->query(who, request);
  }
  Result<nlohmann::ordered_json, LanError> batch(const CounterIdentity& who, const BatchRequest& request) override {
    if (!gate_.pass()) return err(lan_error("IO_ERROR", "the gate was never opened"));
    auto result = real_->batch(who, request);
    finished.open();
    return result;
  }
  Result<nlohmann::ordered_json, LanError> call(const CounterIdentity& who, const CallRequest& request) override {
    return real_->call(who, request);
  }
  std::int64_t now_ms() override { return real_->now_ms(); }

  Gate finished;  // opened when a batch has returned

 private:
  std::shared_ptr<HubHandler> real_;
  Gate& gate_;
};

class HubServerStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    hub_ = std::make_shared<GatedHub>(
        std::make_shared<HubHandler>("0.2.4", std::string(64, 'a'), store_.cell(), HubClock{[] { return kT; }}, nullptr),
        gate_);
    auto server = ServerFixture::start(hub_);
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(server).value();
  }

  std::string sale_batch(const char* request_id) {
    auto body = write_batch_request(testing::request(request_id, testing::sale("s1")));
    EXPECT_TRUE(body.ok());
    return body.ok() ? body.value() : std::string();
  }

  testing::HubStore store_;
  Gate gate_;
  std::shared_ptr<GatedHub> hub_;
  std::unique_ptr<ServerFixture> server_;
};

TEST_F(HubServerStop, StopReturnsAfterTheRunningBatchCommittedAndItsRetryGetsTheStoredAnswer) {
  std::thread counter([&] {
    auto client = server_->client();
    ASSERT_TRUE(client.ok()) << client.error();
    auto answer = client.value()->post(kRouteBatch, sale_batch("r-1"), kAuth);
    EXPECT_FALSE(answer.ok()) << "answered " << answer.value().status;  // its connection closed, no answer
  });
  ASSERT_TRUE(gate_.wait_for_arrivals(1));

  const std::uint16_t port = server_->port();
  std::atomic<bool> committed_when_stopped{false};
  std::thread stopper([&] {
    server_->stop();
    committed_when_stopped = store_.balance() == 8;
  });
  counter.join();  // the stop closed the counter's connection while the batch still waited
  EXPECT_EQ(store_.balance(), 10);
  gate_.open();
  stopper.join();
  EXPECT_TRUE(committed_when_stopped.load());

  // A new server on the same port at once; the counter's retry is answered from the record.
  auto again = ServerFixture::start(hub_, {}, port);
  ASSERT_TRUE(again.ok()) << again.error();
  auto client = again.value()->client();
  ASSERT_TRUE(client.ok()) << client.error();
  auto retry = client.value()->post(kRouteBatch, sale_batch("r-1"), kAuth);
  ASSERT_TRUE(retry.ok()) << retry.error();
  EXPECT_EQ(retry.value().status, 200);
  EXPECT_EQ(retry.value().body, "[1,1,1,1]");
  EXPECT_EQ(store_.balance(), 8);
}

TEST_F(HubServerStop, ABatchWhoseCounterWentAwayStillCommits) {
  {
    auto client = server_->client();
    ASSERT_TRUE(client.ok()) << client.error();
    const std::string body = sale_batch("r-1");
    ASSERT_TRUE(client.value()->send(lan_testing::post_head(kRouteBatch, body.size(), kAuth) + body).ok());
    ASSERT_TRUE(gate_.wait_for_arrivals(1));
  }  // the counter closes its connection
  gate_.open();
  ASSERT_TRUE(hub_->finished.pass());
  EXPECT_EQ(store_.balance(), 8);
  EXPECT_EQ(store_.scalar("SELECT result_json FROM lan_applied_requests WHERE request_id = 'r-1'"), "[1,1,1,1]");

  auto client = server_->client();
  ASSERT_TRUE(client.ok()) << client.error();
  auto ping = client.value()->post(kRoutePing, "{}");
  ASSERT_TRUE(ping.ok()) << ping.error();
  EXPECT_EQ(ping.value().status, 200);
}

}  // namespace
}  // namespace qiv
