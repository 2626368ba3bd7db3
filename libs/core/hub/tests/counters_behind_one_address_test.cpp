// Four counters that reach the main PC through one address, as behind a NAT or on a terminal
// server, each its own PC with its own LAN client, against the real hub behind the real LAN
// server on a real store. The main PC's database is busy, so every connection each counter
// opens stays open with its request waiting on the hub; once the database is free, every
// request is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/testing/hub_on_tls.h"
#include "libs/lan/client/lan_client.h"

namespace qiv {
namespace {

using nlohmann::json;

constexpr std::size_t kCounters = 4;

// What has become of the counters' reads while the database was busy: their credentials came to
// the hub, or the read failed.
class ReadTally {
 public:
  void arrived() { note(arrived_); }
  void failed(const LanError& error) {
    std::lock_guard lock(mutex_);
    failures_.push_back(error.code + ": " + error.message);
    changed_.notify_all();
  }
  // Waits until `count` reads have arrived or failed (a deadlock bound, never a timing).
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return arrived_ + failures_.size() >= count; });
  }
  std::size_t arrivals() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  void note(std::size_t& count) {
    std::lock_guard lock(mutex_);
    ++count;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t arrived_ = 0;
  std::vector<std::string> failures_;
};

// The real hub, telling the tally whenever a request's credentials come to it.
class TalliedHub final : public LanHub {
 public:
  TalliedHub(std::shared_ptr<HubHandler> real, ReadTally& tally) : real_(std::move(real)), tally_(tally) {}

  Result<PairResponse, LanError> pair(const PairRequest& request, std::string_view peer) override {
    return real_->pair(request, peer);
  }
  Result<CounterIdentity, LanError> authenticate(std::string_view id, std::string_view secret,
                                                 std::string_view peer) override {
    tally_.arrived();
    return real_->authenticate(id, secret, peer);
  }
  Result<HelloResponse, LanError> hello(const CounterIdentity& who, const Hello& request) override {
    return real_->hello(who, request);
  }
  Result<nlohmann::ordered_json, LanError> query(const CounterIdentity& who, const QueryRequest& request) override {
    return real_->query(who, request);
  }
  Result<nlohmann::ordered_json, LanError> batch(const CounterIdentity& who, const BatchRequest& request) override {
    return real_->batch(who, request);
  }
  Result<nlohmann::ordered_json, LanError> call(const CounterIdentity& who, const CallRequest& request) override {
    return real_->call(who, request);
  }
  std::int64_t now_ms() override { return real_->now_ms(); }

 private:
  std::shared_ptr<HubHandler> real_;
  ReadTally& tally_;
};

const QueryRequest kRead{"SELECT name FROM products WHERE id = ?1", json::array({"p1"}), "get"};

class CountersBehindOneAddress : public testing::HubOnTls {};

TEST_F(CountersBehindOneAddress, EveryConnectionTheirClientsOpenIsServedWhileTheMainPcIsBusy) {
  ReadTally tally;
  LanServerOptions options;
  // Threads enough for every waiting request's credentials to reach the hub, where the test sees
  // them; the program's fewer threads queue the rest, holding the same connections.
  options.limits.hub_threads = kCounters * kLanClientConnectionCap;
  ASSERT_NO_FATAL_FAILURE(start(options, std::make_shared<TalliedHub>(handler_, tally)));
  const Sha256 pin = *parse_sha256_hex(identity_.cert_sha256);

  // Each counter pairs, then holds its heartbeat's connection and an authenticated one, as a
  // counter whose link is up does.
  std::vector<std::unique_ptr<LanClient>> tills;
  for (std::size_t n = 1; n <= kCounters; ++n) {
    const std::string code = "31415" + std::to_string(n);
    handler_->open_pairing_code(code);
    auto paired = LanClient::pair(address_, pin,
                                  PairRequest{code, "Till " + std::to_string(n), "M-" + std::to_string(n), "0.2.4"});
    ASSERT_TRUE(paired.ok()) << paired.error().message;
    // Its own PC: its own cap on the connections it opens.
    auto till = LanClient::make(address_, pin, paired->device_id, paired->device_secret, LanClientOptions{});
    ASSERT_TRUE(till.ok()) << till.error().message;
    ASSERT_TRUE((*till)->ping().ok());
    auto first = (*till)->query(kRead);
    ASSERT_TRUE(first.ok()) << first.error().code << ": " << first.error().message;
    tills.push_back(std::move(till).value());
  }

  // The main PC's database is busy while each counter reads on as many connections as it opens.
  std::unique_lock busy(store_.cell()->mutex);
  const std::size_t before = tally.arrivals();
  const std::size_t reads = kCounters * kLanClientConnectionCap;
  std::vector<std::thread> readers;
  for (const auto& till : tills) {
    for (std::size_t i = 0; i < kLanClientConnectionCap; ++i) {
      readers.emplace_back([&tally, client = till.get()] {
        auto rows = client->query(kRead);
        if (!rows.ok()) {
          tally.failed(rows.error());
        } else {
          EXPECT_EQ(rows.value(), json::array({"Panadol"}));
        }
      });
    }
  }
  const bool all_in = tally.wait_for(before + reads);
  busy.unlock();
  for (std::thread& reader : readers) reader.join();

  EXPECT_TRUE(all_in);
  EXPECT_EQ(tally.failures(), std::vector<std::string>{});
  EXPECT_EQ(tally.arrivals(), before + reads);
  for (const auto& till : tills) EXPECT_TRUE(till->ping().ok());
}

}  // namespace
}  // namespace qiv
