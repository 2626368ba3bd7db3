// Benchmark of the main PC's hub as the program starts it (start_hub on a real store, the real
// HubHandler behind the LAN server, on 127.0.0.1): the latency of /v1/ping, p50 and p99, while
// four paired counters each send a hello and a ping once a second and a fifth sends 8 MiB write
// plans one after the other (target: p99 at most 20 ms).
//
//   hub_ping_bench        prints the figures and whether the target is met
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "apps/pos/app_state.h"
#include "apps/pos/bench/background_loops.h"
#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/percentile.h"
#include "apps/pos/commands/lan_commands.h"
#include "apps/pos/lan/start_hub.h"
#include "libs/core/hub/handler.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/store/migrations_fingerprint.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/wire.h"
#include "libs/platform/hex_text.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"
#include "qiv/build_settings.h"

namespace qiv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lan_testing::Headers;
using lan_testing::TestClient;

constexpr int kPings = 3000;
constexpr int kHeartbeats = 4;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "hub_ping_bench: %s\n", what.c_str());
  std::exit(1);
}

// The hello a counter of this build sends: the same version and migration set.
std::string hello_body() {
  auto body = write_hello(Hello{std::string(build::kVersion), migrations_fingerprint()});
  if (!body.ok()) fail("hello");
  return body.value();
}

// A store opened as startup opens it, with one customer the plans rewrite.
std::shared_ptr<AppState> open_store(const fs::path& root) {
  DbState db = new_service_state(root / "data", {}, MachineId{});
  db.vault.sealer = MachineSealer(root / "machine.key");
  auto state = new_app_state(std::move(db), nullptr, nullptr);
  DbState& store = state->db->state;
  if (!open_database(store, std::nullopt).ok()) fail("open the store");
  auto made = exec_batch(store.connection->handle(),
                         "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1');"
                         "INSERT INTO customers (id, store_id, name, created_at, updated_at) "
                         "VALUES ('c-bench', 'store-1', 'Ali', 1, 1)");
  if (!made.ok()) fail(made.error().message());
  store.connection.reset();
  if (!open_database(store, std::nullopt).ok()) fail("reopen the store");
  return state;
}

struct Counter {
  Headers auth;
};

// Pairs a counter the way the owner does: a code from the main PC, typed on the counter.
Counter pair_counter(AppState& state, HubHandler& hub, int n) {
  auto code = issue_pairing_code(state);
  if (!code.ok()) fail("pairing code: " + code.error().message);
  auto paired = hub.pair(PairRequest{code.value().code, "Till " + std::to_string(n), "machine-" + std::to_string(n),
                                     "0.2.4"},
                         "127.0.0.1");
  if (!paired.ok()) fail("pair: " + paired.error().message);
  return Counter{{{"Authorization", "Device " + paired.value().device_id + ":" + paired.value().device_secret}}};
}

std::string big_batch_body(int n) {
  auto body = write_batch_request(BatchRequest{
      "bench-" + std::to_string(n),
      {Step{"UPDATE customers SET name = ?1 WHERE id = 'c-bench'",
            nlohmann::json::array({std::string(kMaxBodyBytes - 200, 'x')}), 1}}});
  if (!body.ok() || body.value().size() > kMaxBodyBytes) fail("the 8 MiB batch does not fit");
  return body.value();
}

class Bench {
 public:
  Bench() {
    std::string templ = (fs::temp_directory_path() / "qiv-hub-ping-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp");
    root_ = templ;
    state_ = open_store(root_);
    HubStartOptions options;
    options.bind_address = boost::asio::ip::address_v4::loopback();
    options.advertise = [](const HubAnnouncement&) { return Result<std::unique_ptr<HubAdvertisement>, AppError>(nullptr); };
    start_hub(*state_, 0, options);
    std::lock_guard lock(state_->lan->mutex);
    const auto* main = std::get_if<LanMain>(&state_->lan->mode);
    if (main == nullptr || !main->hub) fail("the hub did not start");
    port_ = main->hub->port();
    hub_ = main->hub->handler();
    lan_testing::ClientOptions o;
    o.pin_sha256 = hub_->cert_sha256();
    options_ = o;
  }
  ~Bench() {
    hub_.reset();
    LanMode old = replace_lan_mode(*state_->lan, LanSingle{});
    old = LanSingle{};
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::unique_ptr<TestClient> client() const {
    auto c = TestClient::connect(port_, options_);
    if (!c.ok()) fail("connect: " + c.error());
    return std::move(c).value();
  }
  Counter pair(int n) { return pair_counter(*state_, *hub_, n); }

 private:
  fs::path root_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<HubHandler> hub_;
  std::uint16_t port_ = 0;
  lan_testing::ClientOptions options_;
};

void post_or_fail(TestClient& client, std::string_view route, const std::string& body, const Headers& auth) {
  auto answer = client.post(route, body, auth);
  if (!answer.ok()) fail(std::string(route) + ": " + answer.error());
  if (answer.value().status != 200) {
    fail(std::string(route) + " answered " + std::to_string(answer.value().status) + ": " + answer.value().body);
  }
}

// Four counters' heartbeats and one counter's 8 MiB plans, until dropped.
class Load {
 public:
  explicit Load(Bench& bench) {
    const std::string hello = hello_body();
    for (int i = 0; i < kHeartbeats; ++i) {
      Counter counter = bench.pair(i + 1);
      loops_.every_second([client = std::shared_ptr(bench.client()), counter, hello] {
        post_or_fail(*client, kRouteHello, hello, counter.auth);
        post_or_fail(*client, kRoutePing, "{}", {});
      });
    }
    Counter writer = bench.pair(kHeartbeats + 1);
    loops_.back_to_back([this, client = std::shared_ptr(bench.client()), writer] {
      post_or_fail(*client, kRouteBatch, big_batch_body(batches + 1), writer.auth);
      ++batches;
    });
  }
  std::atomic<int> batches{0};

 private:
  BackgroundLoops loops_;  // last: its threads stop before the counter they touch goes
};


}  // namespace
}  // namespace qiv::bench

int main() {
  using namespace qiv::bench;
  if (sodium_init() < 0) fail("sodium");
  Bench bench;
  auto pinger = bench.client();
  for (int i = 0; i < 200; ++i) post_or_fail(*pinger, qiv::kRoutePing, "{}", {});
  std::vector<double> micros;
  int batches = 0;
  {
    Load load(bench);
    // Pings are measured while plans are under way, not before the first one starts.
    while (load.batches.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < kPings; ++i) {
      const auto started = Clock::now();
      post_or_fail(*pinger, qiv::kRoutePing, "{}", {});
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    batches = load.batches.load();
  }
  const double p99 = percentile(micros, 0.99);
  std::printf("ping through the started hub, %d heartbeating counters and 8 MiB plans (%d applied):\n", kHeartbeats,
              batches);
  std::printf("  p50 %8.1f us  p99 %8.1f us  (target p99 <= 20 ms: %s)\n", percentile(micros, 0.50), p99,
              p99 <= 20'000 ? "yes" : "NO");
  write_figure("hub_ping", {"LAN hub", "ping under heartbeats and 8 MiB plans, p99", p99 / 1e3, "ms", std::nullopt, "", 20,
                            false});
  return 0;
}
