// Benchmark of the counter's LAN client against the LAN server on 127.0.0.1 with a fake hub
// that answers at once:
//   ping:   LanClient::ping over its kept connection, p50 and p99 (target: p99 at most 20 ms);
//   query:  a 2 KB QueryRequest through LanClient::query, minus the hub call alone, p50
//           (target: at most 5 ms);
//   reuse:  TLS handshakes per 1,000 sequential queries (expected 1) and per 1,000 queries
//           from 8 threads (expected at most 8), counted by a pass-through proxy.
//
//   lan_client_bench   prints the figures and a line per target
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/percentile.h"
#include "libs/lan/client/lan_client.h"
#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/fault_proxy.h"
#include "libs/lan/testing/server_fixture.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;
using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::FaultProxy;
using lan_testing::ServerFixture;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "lan_client_bench: %s\n", what.c_str());
  std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }


std::unique_ptr<LanClient> client_of(std::uint16_t port, const std::string& cert_sha256) {
  auto made = LanClient::make("127.0.0.1:" + std::to_string(port), *parse_sha256_hex(cert_sha256), "dev-1",
                              "s3cret");
  if (!made.ok()) fail(made.error().message);
  return std::move(made).value();
}

QueryRequest two_kb_query() {
  return QueryRequest{"SELECT id, name FROM products WHERE name LIKE ?1 /*" + std::string(1'900, 'x') + "*/",
                      nlohmann::json::array({"pan%"}), "all"};
}

}  // namespace
}  // namespace qiv::bench

int main() {
  using namespace qiv;
  using namespace qiv::bench;
  auto hub = std::make_shared<FakeHub>();
  hub->set("query", FakeBehaviour{.value = nlohmann::ordered_json::parse(R"([["p1","Panadol"]])")});
  auto server = ServerFixture::start(hub);
  if (!server.ok()) fail(server.error());
  const std::string pin = (*server)->identity().cert_sha256;

  // Ping over the kept connection.
  auto lan = client_of((*server)->port(), pin);
  std::vector<double> pings;
  for (int i = 0; i < 2'100; ++i) {
    auto latency = lan->ping();
    if (!latency.ok()) fail(latency.error().message);
    if (i >= 100) pings.push_back(std::chrono::duration<double, std::milli>(*latency).count());
  }
  const double ping_p50 = percentile(pings, 0.5), ping_p99 = percentile(pings, 0.99);
  std::printf("ping: p50 %.3f ms, p99 %.3f ms over %zu pings\n", ping_p50, ping_p99, pings.size());

  // A query through the client against the hub call alone.
  const QueryRequest query = two_kb_query();
  std::vector<double> through_client, hub_alone;
  for (int i = 0; i < 1'100; ++i) {
    auto start = Clock::now();
    auto answer = lan->query(query);
    auto took = Clock::now() - start;
    if (!answer.ok()) fail(answer.error().message);
    if (i >= 100) through_client.push_back(ms(took));
    start = Clock::now();
    (void)hub->query(CounterIdentity{"dev-1", "Till"}, query);
    took = Clock::now() - start;
    if (i >= 100) hub_alone.push_back(ms(took));
  }
  const double overhead = percentile(through_client, 0.5) - percentile(hub_alone, 0.5);
  std::printf("query (2 KB): p50 %.3f ms through the client, %.3f ms the hub call alone, overhead %.3f ms\n",
              percentile(through_client, 0.5), percentile(hub_alone, 0.5), overhead);

  // Handshakes: every connection the proxy accepts is one.
  auto proxy = FaultProxy::start((*server)->identity(), (*server)->port());
  if (!proxy.ok()) fail(proxy.error());
  auto sequential = client_of((*proxy)->port(), pin);
  for (int i = 0; i < 1'000; ++i) {
    if (!sequential->query(query).ok()) fail("a sequential query failed");
  }
  const std::size_t sequential_handshakes = (*proxy)->connections_accepted();
  auto threaded = client_of((*proxy)->port(), pin);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 125; ++i) {
        if (!threaded->query(query).ok()) fail("a threaded query failed");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::size_t threaded_handshakes = (*proxy)->connections_accepted() - sequential_handshakes;
  std::printf("handshakes: %zu per 1000 sequential queries, %zu per 1000 queries from 8 threads\n",
              sequential_handshakes, threaded_handshakes);

  write_figure("lan_client", {"LAN client", "counter's ping, p99", ping_p99, "ms", std::nullopt, "", 20, false});
  write_figure("lan_client", {"LAN client", "counter's query overhead, p50", overhead, "ms", std::nullopt, "", 5, false});
  std::printf("target ping p99 <= 20 ms: %s\n", ping_p99 <= 20.0 ? "met" : "MISSED");
  std::printf("target query overhead p50 <= 5 ms: %s\n", overhead <= 5.0 ? "met" : "MISSED");
  std::printf("expected handshakes 1 sequential, <= 8 from 8 threads: %s\n",
              sequential_handshakes == 1 && threaded_handshakes <= 8 ? "met" : "MISSED");
  return 0;
}
