// Benchmark of the LAN HTTPS server on 127.0.0.1, with a hub that answers at once:
//   ping:       /v1/ping over one kept-alive TLS connection, p50 and p99, alone (each ping
//               paired with one to a bare Beast TLS server on the same number of threads
//               answering the same bytes, the whole process on one CPU; target: p50 at most
//               1.3 times the bare one's) and
//               while four more clients ping once a second and an 8 MiB batch is sent again
//               and again (target: p99 at most 20 ms);
//   query_8mib: an 8 MiB QueryRequest sent, received, decoded and answered (target: under
//               200 ms);
//   handshakes: TCP connections with their TLS handshake, per second (reported).
//
//   lan_server_bench [Google Benchmark flags]   figures per case, then a table against targets
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "apps/pos/bench/background_loops.h"
#include "apps/pos/bench/bare_tls_server.h"
#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/percentile.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/testing/test_identity.h"
#include "libs/lan/wire.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;
using lan_testing::ClientOptions;
using lan_testing::Headers;
using lan_testing::TestClient;

const Headers kAuth = {{"Authorization", "Device dev-1:s3cret"}};
constexpr int kPings = 3000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "lan_server_bench: %s\n", what.c_str());
  std::exit(1);
}

// A hub with nothing behind it, so the figures are the server's own.
class QuickHub final : public LanHub {
 public:
  Result<PairResponse, LanError> pair(const PairRequest&, std::string_view) override { return PairResponse{}; }
  Result<CounterIdentity, LanError> authenticate(std::string_view id, std::string_view, std::string_view) override {
    return CounterIdentity{std::string(id), "Till"};
  }
  Result<HelloResponse, LanError> hello(const CounterIdentity&, const Hello&) override { return HelloResponse{}; }
  Result<nlohmann::ordered_json, LanError> query(const CounterIdentity&, const QueryRequest&) override {
    return nlohmann::ordered_json::array();
  }
  Result<nlohmann::ordered_json, LanError> batch(const CounterIdentity&, const BatchRequest&) override {
    return nlohmann::ordered_json::array({1});
  }
  Result<nlohmann::ordered_json, LanError> call(const CounterIdentity&, const CallRequest&) override {
    return nlohmann::ordered_json();
  }
  std::int64_t now_ms() override { return 1'767'225'600'000; }
};

// Bodies of just under the limit: a statement over 100,000 product names, or one step of a
// plan carrying as much.
std::string big_query_body() {
  const std::string sql = "SELECT id FROM products WHERE name IN (SELECT value FROM json_each(?1))";
  constexpr std::size_t kTexts = 100'000;
  // Each text is written with its quotes and a comma; the rest of the record takes under 200.
  const std::size_t text_bytes = (kMaxBodyBytes - 200 - sql.size()) / kTexts - 3;
  nlohmann::json params = nlohmann::json::array();
  for (std::size_t i = 0; i < kTexts; ++i) {
    std::string text = "Panadol 500mg tablets " + std::to_string(i) + " ";
    text.resize(text_bytes, 'x');
    params.push_back(std::move(text));
  }
  auto body = write_query_request(QueryRequest{sql, std::move(params), "all"});
  if (!body.ok() || body.value().size() > kMaxBodyBytes) fail("the 8 MiB query does not fit");
  return body.value();
}

std::string big_batch_body() {
  auto body = write_batch_request(BatchRequest{
      "r-1", {Step{"UPDATE t SET v = ?1", nlohmann::json::array({std::string(kMaxBodyBytes - 100, 'x')}), 1}}});
  if (!body.ok() || body.value().size() > kMaxBodyBytes) fail("the 8 MiB batch does not fit");
  return body.value();
}

// The two servers side by side, made once.
struct Servers {
  Servers() {
    auto made = lan_testing::make_test_identity();
    if (!made.ok()) fail(made.error());
    identity = std::make_unique<lan_testing::TestIdentity>(std::move(made).value());
    auto started = start_lan_server({boost::asio::ip::make_address("127.0.0.1"), 0}, identity->tls,
                                    std::make_shared<QuickHub>(), {});
    if (!started.ok()) fail(started.error().message());
    lan = std::make_unique<LanServerHandle>(std::move(started).value());
    bare = std::make_unique<BareTlsServer>(identity->tls);
  }
  std::uint16_t port(bool baseline) const { return baseline ? bare->port() : lan->port(); }
  ClientOptions options() const {
    ClientOptions o;
    o.pin_sha256 = identity->cert_sha256;
    return o;
  }
  std::unique_ptr<TestClient> client(bool baseline) const {
    auto c = TestClient::connect(port(baseline), options());
    if (!c.ok()) fail("connect: " + c.error());
    return std::move(c).value();
  }

  std::unique_ptr<lan_testing::TestIdentity> identity;
  std::unique_ptr<LanServerHandle> lan;
  std::unique_ptr<BareTlsServer> bare;
};

Servers& servers() {
  static Servers s;
  return s;
}

void post_or_fail(TestClient& client, std::string_view route, const std::string& body) {
  auto answer = client.post(route, body, kAuth);
  if (!answer.ok() || answer.value().status != 200) fail(std::string(route) + " was not answered 200");
}

// Four counters' heartbeats and one counter sending 8 MiB plans, until stopped.
class Load {
 public:
  explicit Load(bool baseline) {
    for (int i = 0; i < 4; ++i) {
      loops_.every_second([client = std::shared_ptr(servers().client(baseline))] {
        post_or_fail(*client, kRoutePing, "{}");
      });
    }
    loops_.back_to_back([this, client = std::shared_ptr(servers().client(baseline)), body = big_batch_body()] {
      post_or_fail(*client, kRouteBatch, body);
      ++batches;
    });
  }
  std::atomic<int> batches{0};

 private:
  BackgroundLoops loops_;  // last: its threads stop before the counter they touch goes
};


double micros_since(Clock::time_point started) {
  return std::chrono::duration<double, std::micro>(Clock::now() - started).count();
}

void warm_up(TestClient& client) {
  for (int i = 0; i < 200; ++i) post_or_fail(client, kRoutePing, "{}");
}

// Confines every thread of this process to one CPU while it lives: where the kernel happens to
// place each server's threads against the client's moves a ping's latency by more than the
// servers' own work does (the same code measured 0.4 to 2.9 times itself from run to run).
class OneCpu {
 public:
  OneCpu() {
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    apply(one);
  }
  ~OneCpu() { apply(before_); }

 private:
  static void apply(const cpu_set_t& set) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set);
    }
  }
  cpu_set_t before_;
};

// Each iteration pings both servers, one after the other, all threads on one CPU, so that
// whatever else the machine does weighs on both alike.
void PingAlone(benchmark::State& state) {
  auto lan = servers().client(false);
  auto bare = servers().client(true);
  OneCpu one_cpu;
  warm_up(*lan);
  warm_up(*bare);
  std::vector<double> lan_micros, bare_micros;
  for (auto _ : state) {
    auto started = Clock::now();
    post_or_fail(*lan, kRoutePing, "{}");
    lan_micros.push_back(micros_since(started));
    started = Clock::now();
    post_or_fail(*bare, kRoutePing, "{}");
    bare_micros.push_back(micros_since(started));
  }
  state.counters["p50_us"] = percentile(lan_micros, 0.50);
  state.counters["p99_us"] = percentile(lan_micros, 0.99);
  state.counters["bare_p50_us"] = percentile(bare_micros, 0.50);
  state.counters["bare_p99_us"] = percentile(bare_micros, 0.99);
}
BENCHMARK(PingAlone)->Name("ping/alone")->Iterations(kPings)->UseRealTime();

// One server under four counters' heartbeats and a counter's 8 MiB plans, pinged every
// millisecond meanwhile.
void PingLoaded(benchmark::State& state, bool baseline) {
  auto client = servers().client(baseline);
  warm_up(*client);
  Load load(baseline);
  // Pings are measured while a batch is under way, not before the first one starts.
  while (load.batches.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<double> micros;
  for (auto _ : state) {
    const auto started = Clock::now();
    post_or_fail(*client, kRoutePing, "{}");
    micros.push_back(micros_since(started));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["batches"] = load.batches.load();
}
BENCHMARK_CAPTURE(PingLoaded, lan, false)->Name("ping/loaded/lan")->Iterations(kPings)->UseRealTime();
BENCHMARK_CAPTURE(PingLoaded, baseline, true)->Name("ping/loaded/baseline")->Iterations(kPings)->UseRealTime();

void Query8MiB(benchmark::State& state) {
  const std::string body = big_query_body();
  auto client = servers().client(false);
  for (auto _ : state) post_or_fail(*client, kRouteQuery, body);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(Query8MiB)->Name("query_8mib/lan")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void Handshakes(benchmark::State& state, bool baseline) {
  for (auto _ : state) {
    auto client = servers().client(baseline);
    benchmark::DoNotOptimize(client.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Handshakes, lan, false)->Name("handshakes/lan")->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(Handshakes, baseline, true)->Name("handshakes/baseline")->UseRealTime()->MinTime(1);

// The console's lines, then the figures against their targets.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  TargetReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      Figures& f = figures_[run.run_name.function_name];
      f.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
    }
  }

  void print_targets() const {
    if (const Figures* alone = find("ping/alone")) {
      const double ratio = alone->counter("p50_us") / alone->counter("bare_p50_us");
      std::printf("ping alone   p50 %7.1f us (bare %7.1f us, %.2fx, target 1.3x %s)  p99 %7.1f us (bare %7.1f us, "
                  "target 20 ms %s)\n",
                  alone->counter("p50_us"), alone->counter("bare_p50_us"), ratio, ratio <= 1.3 ? "yes" : "NO",
                  alone->counter("p99_us"), alone->counter("bare_p99_us"),
                  alone->counter("p99_us") <= 20'000 ? "yes" : "NO");
      write_figure("lan_server", {"LAN server", "ping alone, p50", alone->counter("p50_us"), "us",
                                  alone->counter("bare_p50_us"), "bare TLS server", 1.3, true});
      write_figure("lan_server", {"LAN server", "ping alone, p99", alone->counter("p99_us") / 1e3, "ms",
                                  alone->counter("bare_p99_us") / 1e3, "bare TLS server", 20, false});
    }
    const Figures* lan = find("ping/loaded/lan");
    const Figures* bare = find("ping/loaded/baseline");
    if (lan != nullptr && bare != nullptr) {
      std::printf("ping loaded  p50 %7.1f us (bare %7.1f us)  p99 %7.1f us (bare %7.1f us, target 20 ms %s)\n",
                  lan->counter("p50_us"), bare->counter("p50_us"), lan->counter("p99_us"), bare->counter("p99_us"),
                  lan->counter("p99_us") <= 20'000 ? "yes" : "NO");
      write_figure("lan_server", {"LAN server", "ping under a counter's load, p99", lan->counter("p99_us") / 1e3, "ms",
                                  bare->counter("p99_us") / 1e3, "bare TLS server", 20, false});
    }
    if (const Figures* query = find("query_8mib/lan")) {
      std::printf("8 MiB query received, decoded and answered in %.1f ms (target: under 200 ms)  %s\n",
                  query->seconds * 1e3, query->seconds < 0.2 ? "yes" : "NO");
      write_figure("lan_server", {"LAN server", "8 MiB query received, decoded and answered", query->seconds * 1e3,
                                  "ms", std::nullopt, "", 200, false});
    }
    const Figures* lan_handshakes = find("handshakes/lan");
    const Figures* bare_handshakes = find("handshakes/baseline");
    if (lan_handshakes != nullptr && bare_handshakes != nullptr) {
      std::printf("handshakes: %.0f per second (bare server %.0f per second)\n", 1 / lan_handshakes->seconds,
                  1 / bare_handshakes->seconds);
      write_figure("lan_server", {"LAN server", "TLS handshake", lan_handshakes->seconds * 1e3, "ms",
                                  bare_handshakes->seconds * 1e3, "bare TLS server", std::nullopt, false});
    }
  }

 private:
  struct Figures {
    double seconds = 0;
    std::map<std::string, double> counters;
    double counter(const std::string& name) const {
      auto it = counters.find(name);
      return it == counters.end() ? 0 : it->second;
    }
  };
  const Figures* find(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }
  std::map<std::string, Figures> figures_;
};

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  qiv::bench::TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_targets();
  return 0;
}
