// Benchmark of a counter's read through the real hub against the same read on the main PC, on
// the 20,000-product bench store:
//   hub:   POST /v1/query over TLS on 127.0.0.1 on one kept-alive connection: the LAN server,
//          authenticate (credentials lookup, SHA-256 of the secret, constant-time compare), the
//          guard, the counter authorizer and the read, answered as JSON;
//   local: the same read through the program's db_query command (dispatcher, page authorizer).
// Both answer the same 2 KB of rows; the figure is the difference of the medians (target: at
// most 5 ms). Then authenticate alone, called in-process, per call.
//
//   lan_query_bench            medians and 90th percentiles in microseconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/bench_store.h"
#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "libs/core/hub/device_secret.h"
#include "libs/core/hub/handler.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/testing/test_identity.h"
#include "libs/lan/wire.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::bench {
namespace {

using nlohmann::json;

constexpr int kCalls = 2001;
constexpr std::size_t kAnswerBytes = 2048;
constexpr double kTargetOverheadUs = 5000;
const std::string kDeviceId = "dev-counter-1";
const std::string kSecret(64, 'b');

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "lan_query_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

struct Spread {
  double p50 = 0;
  double p90 = 0;
};

// Runs `call` kCalls times, one at a time, and answers its median and 90th percentile (us).
Spread measure(const std::function<void()>& call) {
  call();  // warm-up
  std::vector<double> us;
  us.reserve(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

// A page of products a counter reads by id, grown a row at a time until its answer holds 2 KB.
QueryRequest read_of_2kb(Dispatcher& dispatcher, std::string& local_answer) {
  const CommandSpec* db_query = find_command("db_query");
  for (int rows = 1; rows < 200; ++rows) {
    QueryRequest read{"SELECT id, name, strength, dosage_form, manufacturer_id, category_id, tax_bps, rx_required, "
                      "reorder_level, rack_location, is_active, updated_at FROM products "
                      "WHERE id >= ?1 AND deleted_at IS NULL ORDER BY id LIMIT " + std::to_string(rows),
                      json::array({product_id(100)}), "all"};
    CommandAnswer answer = dispatcher.run(*db_query, {{"sql", read.sql}, {"params", read.params}, {"method", "all"}});
    if (!answer.ok) fail_check("db_query: " + answer.value.dump());
    local_answer = answer.text.empty() ? answer.value.dump() : answer.text;
    if (local_answer.size() >= kAnswerBytes) return read;
  }
  fail_check("no read of 2 KB");
}

void add_counter(AppState& state) {
  std::lock_guard lock(state.db->mutex);
  sqlite3* db = state.db->state.connection->handle();
  const std::string sql =
      "INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES ('" + kDeviceId + "', '" +
      std::string(kStoreId) + "', 'Counter 1', 'counter', 1, 1); "
      "INSERT INTO device_credentials (device_id, secret_sha256, paired_at) VALUES ('" + kDeviceId + "', '" +
      device_secret_sha256(kSecret) + "', 1)";
  if (!exec_batch(db, sql).ok()) fail_check("adding the counter");
}

}  // namespace
}  // namespace qiv::bench

int main() {
  using namespace qiv;
  using namespace qiv::bench;
  BenchStore store;
  add_counter(*store.state());
  TaskRuntime runtime;
  Dispatcher dispatcher(CommandContext{store.state(), std::make_shared<CommandServices>()}, runtime);
  std::string local_answer;
  const QueryRequest read = read_of_2kb(dispatcher, local_answer);

  auto identity = lan_testing::make_test_identity();
  if (!identity.ok()) fail_check("identity: " + identity.error());
  auto hub = std::make_shared<HubHandler>("bench", identity.value().cert_sha256, store.state()->db, hub_clock(), nullptr);
  auto server = start_lan_server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0),
                                 identity.value().tls, hub);
  if (!server.ok()) fail_check("server: " + server.error().message());
  lan_testing::ClientOptions pinned;
  pinned.pin_sha256 = identity.value().cert_sha256;
  auto client = lan_testing::TestClient::connect(server.value().port(), pinned);
  if (!client.ok()) fail_check("client: " + client.error());
  auto body = write_query_request(read);
  if (!body.ok()) fail_check("query body");
  const lan_testing::Headers auth = {{"Authorization", "Device " + kDeviceId + ":" + kSecret}};

  auto through_hub = [&] {
    auto answer = client.value()->post(kRouteQuery, body.value(), auth);
    if (!answer.ok()) fail_check("hub: " + answer.error());
    if (answer.value().status != 200 || answer.value().body != local_answer) {
      fail_check("hub answered " + std::to_string(answer.value().status) + ": " + answer.value().body.substr(0, 200));
    }
  };
  const CommandSpec* db_query = find_command("db_query");
  const json args = {{"sql", read.sql}, {"params", read.params}, {"method", "all"}};
  auto local = [&] {
    if (!dispatcher.run(*db_query, args).ok) fail_check("local db_query");
  };
  through_hub();  // the same rows both ways

  const Spread hub_read = measure(through_hub);
  const Spread local_read = measure(local);
  const double overhead = hub_read.p50 - local_read.p50;
  std::printf("query, %zu-byte answer: through the hub over TLS p50 %.1f us (p90 %.1f), local db_query p50 %.1f us "
              "(p90 %.1f) over %d calls each\n",
              local_answer.size(), hub_read.p50, hub_read.p90, local_read.p50, local_read.p90, kCalls);
  std::printf("query overhead through the hub: %.1f us at p50 (target: at most %.0f us) %s\n", overhead,
              kTargetOverheadUs, overhead <= kTargetOverheadUs ? "met" : "NOT MET");
  write_figure("lan_query", {"LAN hub", "query through the hub over TLS: p50 less a local db_query's", overhead, "us",
                             std::nullopt, "", kTargetOverheadUs, false});

  // Within the minute after the first call, so no call writes the last-seen record.
  const Spread auth_cost = measure([&] {
    if (!hub->authenticate(kDeviceId, kSecret, "127.0.0.1").ok()) fail_check("authenticate");
  });
  std::printf("authenticate (lookup, SHA-256, constant-time compare): p50 %.1f us, p90 %.1f us per call\n",
              auth_cost.p50, auth_cost.p90);
  return 0;
}
