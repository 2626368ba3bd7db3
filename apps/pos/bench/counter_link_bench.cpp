// Benchmark of a counter's work through its link to the real hub over TLS on 127.0.0.1, on the
// 20,000-product bench store:
//   query:  a 2 KB db_query through the counter's dispatcher, link and client, against the same
//           read through the hub's own query call on the main PC (target: at most 5 ms more at
//           the median);
//   sale:   a 20-line sale plan with fresh ids per run through forward_batch_to_main, one at a
//           time (target: p95 at most 120 ms);
//   four:   four counters with their own credentials selling at once (target: at least 20
//           sales a second, and every sale answered).
//
//   counter_link_bench            medians and percentiles in milliseconds
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/bench_sale_plan.h"
#include "apps/pos/bench/bench_store.h"
#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "libs/core/counter/forward.h"
#include "libs/core/counter/link.h"
#include "libs/core/hub/device_secret.h"
#include "libs/core/hub/handler.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/test_identity.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::bench {
namespace {

using nlohmann::json;

constexpr int kQueryCalls = 1001;
constexpr int kSales = 201;
constexpr int kCounters = 4;
constexpr int kSalesEach = 60;
constexpr int kSaleLines = 20;
constexpr std::size_t kAnswerBytes = 2048;
constexpr double kTargetOverheadMs = 5;
constexpr double kTargetSaleP95Ms = 120;
constexpr double kTargetSalesPerSecond = 20;
const std::string kVersion = "0.2.4";

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "counter_link_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

std::string device_id(int n) { return "dev-counter-" + std::to_string(n); }
std::string secret(int n) { return std::string(63, 'c') + std::to_string(n % 10); }

void add_counters(AppState& state) {
  std::lock_guard lock(state.db->mutex);
  sqlite3* db = state.db->state.connection->handle();
  for (int n = 0; n < kCounters; ++n) {
    const std::string sql =
        "INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES ('" + device_id(n) + "', '" +
        std::string(kStoreId) + "', 'Counter " + std::to_string(n) + "', 'counter', 1, 1); "
        "INSERT INTO device_credentials (device_id, secret_sha256, paired_at) VALUES ('" + device_id(n) + "', '" +
        device_secret_sha256(secret(n)) + "', 1)";
    if (!exec_batch(db, sql).ok()) fail_check("adding counter " + std::to_string(n));
  }
}

// Milliseconds at the given fraction of the sorted samples.
double at(std::vector<double> ms, double fraction) {
  std::sort(ms.begin(), ms.end());
  return ms[static_cast<std::size_t>(static_cast<double>(ms.size() - 1) * fraction)];
}

std::vector<double> measure(int calls, const std::function<void(int)>& call) {
  call(-1);  // warm-up
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    call(i);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return ms;
}

// A sale of twenty products as a counter's page sends it, with ids of its own.
std::vector<PlanStep> sale_plan(int counter, int seq) {
  return counter_sale_plan("ctr-" + std::to_string(counter) + "-" + std::to_string(seq), device_id(counter),
                           bench_sale_time(seq), spread_products(seq + 1000 * counter, kSaleLines));
}

std::shared_ptr<CounterLink> connected_link(int n, const std::string& address, const std::string& cert_sha256) {
  CounterConfig config{address, cert_sha256, device_id(n), secret(n), kStoreId, "Bench Pharmacy",
                       "Main PC", "Counter " + std::to_string(n), 1};
  auto link = open_counter_link(config, kVersion);
  if (!link.ok()) fail_check("link: " + link.error().message);
  auto hello = hello_main(**link);
  if (!hello.ok()) fail_check("hello: " + hello.error().message);
  return std::move(link).value();
}

}  // namespace
}  // namespace qiv::bench

int main() {
  using namespace qiv;
  using namespace qiv::bench;
  BenchStore store;
  add_counters(*store.state());
  auto identity = lan_testing::make_test_identity();
  if (!identity.ok()) fail_check("identity: " + identity.error());
  auto hub = std::make_shared<HubHandler>(kVersion, identity->cert_sha256, store.state()->db, hub_clock(), nullptr);
  auto server = start_lan_server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0),
                                 identity->tls, hub);
  if (!server.ok()) fail_check("server: " + server.error().message());
  const std::string address = "127.0.0.1:" + std::to_string(server.value().port());
  std::vector<std::shared_ptr<CounterLink>> links;
  for (int n = 0; n < kCounters; ++n) links.push_back(connected_link(n, address, identity->cert_sha256));

  // The counter's side: its own state in counter mode, with no database of its own.
  auto counter_state = new_app_state(new_service_state("/nonexistent", {}, MachineId{}), nullptr, nullptr);
  (void)replace_lan_mode(*counter_state->lan, LanCounter{links[0]});
  TaskRuntime runtime;
  Dispatcher counter(CommandContext{counter_state, std::make_shared<CommandServices>()}, runtime);
  const CommandSpec* db_query = find_command("db_query");

  // A page of products grown a row at a time until the main PC's answer holds 2 KB.
  auto who = hub->authenticate(device_id(0), secret(0), "127.0.0.1");
  if (!who.ok()) fail_check("authenticate");
  QueryRequest read;
  std::string main_answer;
  for (int rows = 1; main_answer.size() < kAnswerBytes; ++rows) {
    if (rows > 200) fail_check("no read of 2 KB");
    read = QueryRequest{"SELECT id, name, strength, dosage_form, manufacturer_id, category_id, tax_bps, rx_required, "
                        "reorder_level, rack_location, is_active, updated_at FROM products "
                        "WHERE id >= ?1 AND deleted_at IS NULL ORDER BY id LIMIT " + std::to_string(rows),
                        json::array({product_id(100)}), "all"};
    auto answer = hub->query(who.value(), read);
    if (!answer.ok()) fail_check("hub query: " + answer.error().message);
    main_answer = answer.value().dump();
  }
  const json args = {{"sql", read.sql}, {"params", read.params}, {"method", "all"}};
  auto through_counter = [&](int) {
    CommandAnswer a = counter.run(*db_query, args);
    if (!a.ok) fail_check("counter db_query: " + a.value.dump());
    if (json::parse(a.value.dump()) != json::parse(main_answer)) fail_check("the counter's rows differ from the main PC's");
  };
  auto on_main = [&](int) {
    if (!hub->query(who.value(), read).ok()) fail_check("hub query");
  };
  const auto counter_ms = measure(kQueryCalls, through_counter);
  const auto main_ms = measure(kQueryCalls, on_main);
  const double overhead = at(counter_ms, 0.5) - at(main_ms, 0.5);
  std::printf("query, %zu-byte answer: through a counter p50 %.3f ms (p90 %.3f), the hub's own call p50 %.3f ms "
              "(p90 %.3f) over %d calls each\n",
              main_answer.size(), at(counter_ms, 0.5), at(counter_ms, 0.9), at(main_ms, 0.5), at(main_ms, 0.9),
              kQueryCalls);
  std::printf("forwarding overhead: %.3f ms at p50 (target: at most %.0f ms) %s\n", overhead, kTargetOverheadMs,
              overhead <= kTargetOverheadMs ? "met" : "NOT MET");
  write_figure("counter_link", {"counter link", "query forwarded by a counter: p50 less the hub's own call", overhead,
                                "ms", std::nullopt, "", kTargetOverheadMs, false});

  // One counter's sales, one after another.
  auto sale_ms = measure(kSales, [&](int seq) {
    auto counts = forward_batch_to_main(*links[0], sale_plan(0, seq + 1));
    if (!counts.ok()) fail_check("sale: " + counts.error().message);
    if (counts.value().size() != 2 * kSaleLines + 2) fail_check("sale answered the wrong counts");
  });
  const double p95 = at(sale_ms, 0.95);
  std::printf("sale of %d lines through a counter: p50 %.2f ms, p95 %.2f ms over %d sales (target: p95 at most %.0f "
              "ms) %s\n",
              kSaleLines, at(sale_ms, 0.5), p95, kSales, kTargetSaleP95Ms, p95 <= kTargetSaleP95Ms ? "met" : "NOT MET");
  write_figure("counter_link", {"counter link", "sale of " + std::to_string(kSaleLines) + " lines through a counter, p95",
                                p95, "ms", std::nullopt, "", kTargetSaleP95Ms, false});

  // Four counters at once, each with its own credentials and link.
  std::atomic<int> failed{0};
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> tills;
  for (int n = 0; n < kCounters; ++n) {
    tills.emplace_back([&, n] {
      for (int seq = 0; seq < kSalesEach; ++seq) {
        if (!forward_batch_to_main(*links[static_cast<std::size_t>(n)], sale_plan(n, 10'000 + seq)).ok()) ++failed;
      }
    });
  }
  for (auto& t : tills) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (failed.load() != 0) fail_check(std::to_string(failed.load()) + " sales failed with four counters");
  const double rate = kCounters * kSalesEach / seconds;
  std::printf("four counters at once: %d sales in %.2f s, %.1f sales/s (target: at least %.0f) %s\n",
              kCounters * kSalesEach, seconds, rate, kTargetSalesPerSecond,
              rate >= kTargetSalesPerSecond ? "met" : "NOT MET");
  // The table's targets are ceilings: at least N sales a second is at most 1/N s a sale.
  write_figure("counter_link", {"counter link", "four counters at once: time per sale", 1e3 / rate, "ms", std::nullopt,
                                "", 1e3 / kTargetSalesPerSecond, false});
  return 0;
}
