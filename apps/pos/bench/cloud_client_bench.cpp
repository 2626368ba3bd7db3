// The hosted-backend client against the backend's stand-in over TLS on 127.0.0.1:
//  - a signed-in push of one row with a cached token beside the bare exchange of the same body
//    with the same headers (the floor): what the client adds is building the body, copying the
//    token and reading the answer;
//  - the token cache under contention: eight threads asking for the cached token at once
//    beside one thread alone (reported: the mutex is held only for a copy).
// Samples alternate between the two sides, so a burst of load meets both.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/percentile.h"
#include "libs/cloud/cloud_agent.h"
#include "libs/core/backend/cloud_calls.h"
#include "libs/core/backend/cloud_client.h"
#include "libs/test_support/cloud_stand_in.h"

namespace {

using namespace qiv;
using bench::percentile;
using bench::write_figure;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 400;           // per side
constexpr int kCacheCallsPerThread = 20'000;
constexpr const char* kAnonKey = "bench-anon-key";
constexpr const char* kPush = "/functions/v1/sync_push";

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Per-call latencies of `calls` cache reads on each of `threads` threads started together.
std::vector<double> cache_latencies(CloudClient& client, const DeviceCredentials& login, int threads) {
  std::vector<std::vector<double>> each(threads);
  std::atomic<int> ready{0};
  {
    std::vector<std::jthread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        each[t].reserve(kCacheCallsPerThread);
        ++ready;
        while (ready.load() < threads) std::this_thread::yield();
        for (int i = 0; i < kCacheCallsPerThread; ++i) {
          const auto start = Clock::now();
          if (!cloud_access_token(client, login).ok()) std::abort();
          each[t].push_back(micros_since(start));
        }
      });
    }
  }
  std::vector<double> all;
  for (auto& v : each) all.insert(all.end(), v.begin(), v.end());
  return all;
}

}  // namespace

int main() {
  stand_in::CloudStandIn backend({.anon_key = kAnonKey});
  const DeviceCredentials login{"device-1", "bench@stand-in.test", "bench-password", "store-1"};
  backend.add_login(login.store_id, login.email, login.password);
  backend.call("setTokenLifetime", nlohmann::json::array({86'400}));

  CloudAgentOptions options{.env = nullptr, .extra_ca_file = backend.ca_file().string()};
  CloudClient client(CloudConfig{backend.base_url(), kAnonKey}, new_cloud_http_agent(options));
  auto token = cloud_access_token(client, login);
  if (!token.ok()) {
    std::fprintf(stderr, "sign-in failed: %s\n", describe_cloud_error(token.error()).c_str());
    return 1;
  }

  // One outbox row of about a kilobyte, as the push sends it, and the same body for the floor.
  OutboxPushRow row{"sales", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", 1'740'830'400'000, 42,
                    {{"id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"}, {"note", std::string(900, 'x')}, {"total", 125'000}}};
  const nlohmann::json body = {{"appVersion", "1.0.0"}, {"pending", 0}, {"rows", {outbox_row_to_value(row)}}};
  const CloudHeaders headers = {{"apikey", kAnonKey}, {"Authorization", "Bearer " + token.value()}};
  const std::string url = backend.url(kPush);
  backend.script(kPush, {stand_in::ScriptedAnswer::json(200, {{"applied", 1}}).times(2 * kSamples + 20)});

  auto push = [&] {
    if (!push_outbox_rows(client, login, {row}, "1.0.0", 0).ok()) std::abort();
  };
  auto bare = [&] {
    if (!run_post_exchange(client.agent(), url, headers, body).ok()) std::abort();
  };
  for (int i = 0; i < 10; ++i) {  // warm: connections made, sessions cached
    push();
    bare();
  }
  std::vector<double> ours, floor;
  for (int i = 0; i < kSamples; ++i) {
    const bool ours_first = i % 2 == 0;
    for (int side = 0; side < 2; ++side) {
      const bool run_ours = (side == 0) == ours_first;
      const auto start = Clock::now();
      run_ours ? push() : bare();
      (run_ours ? ours : floor).push_back(micros_since(start));
    }
  }
  const double ours_p50 = percentile(ours, 0.5), floor_p50 = percentile(floor, 0.5);
  std::printf("signed-in push of one row: p50 %.1f us (bare exchange %.1f us), ratio %.3fx (target 1.05x: %s)\n",
              ours_p50, floor_p50, ours_p50 / floor_p50, ours_p50 <= 1.05 * floor_p50 ? "yes" : "NO");
  write_figure("cloud_client", {"cloud client", "signed-in push of one row with a cached token, p50", ours_p50 / 1e3,
                                "ms", floor_p50 / 1e3, "the bare exchange of the same body", 1.05, true});

  const std::vector<double> alone = cache_latencies(client, login, 1);
  const std::vector<double> eight = cache_latencies(client, login, 8);
  std::printf("cached token, one thread: p50 %.3f us p99 %.3f us; eight threads: p50 %.3f us p99 %.3f us\n",
              percentile(alone, 0.5), percentile(alone, 0.99), percentile(eight, 0.5), percentile(eight, 0.99));
  write_figure("cloud_client", {"cloud client", "cached token, 8 threads at once, p99", percentile(eight, 0.99), "us",
                                percentile(alone, 0.99), "one thread alone", std::nullopt, false});
  return 0;
}
