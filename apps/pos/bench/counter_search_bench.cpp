// Benchmark of product search on a counter: the reads the page's search cases recorded,
// replayed through a counter's link to the real hub over TLS on 127.0.0.1, on the store they
// were recorded on (the catalogue bench store, with its catalogue attached). Each run of a case
// is one search, every read of it forwarded in turn; the figure is the 95th percentile of a run
// (target: at most 60 ms; the tax-code suggestion keeps its own). Cases that write are left
// out. The store gets one counter of its own.
//
//   counter_search_bench <data folder> <machine key file> <recorded calls file>...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <nlohmann/json.hpp>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/recorded_calls.h"
#include "libs/core/counter/forward.h"
#include "libs/core/counter/link.h"
#include "libs/core/hub/device_secret.h"
#include "libs/core/hub/handler.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/store/db_state.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/test_identity.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::bench {
namespace {

using nlohmann::json;

constexpr double kTargetP95Ms = 60;

// The tax-code suggestion over 5,000 products is recorded beside the searches but is an owner's
// back-office job, not a search a cashier waits on: through a counter it keeps its own target.
double target_p95_ms(const std::string& case_name) {
  return case_name.starts_with("suggestPctCodes") ? 3000 : kTargetP95Ms;
}
const std::string kDeviceId = "dev-search-counter";
const std::string kSecret(64, 'd');

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "counter_search_bench: %s\n", what.c_str());
  std::exit(1);
}

json params_of(const RawStatement& s) {
  json params = json::array();
  for (const RawValue& v : s.params) {
    std::visit([&](const auto& x) { params.push_back(x); }, v);
  }
  return params;
}

// One search as the page made it, every read forwarded; false when one was refused.
bool search(CounterLink& link, const RecordedRun& run, std::string& failure) {
  for (const RecordedCall& call : run) {
    const auto* read = std::get_if<RecordedRead>(&call);
    if (read == nullptr) continue;
    QueryMethod method = read->method == ReadMethod::Get ? QueryMethod::Get : QueryMethod::All;
    auto answer = forward_query_to_main(link, read->statement.sql, params_of(read->statement), method);
    if (!answer.ok()) {
      failure = answer.error().code + " " + answer.error().message;
      return false;
    }
  }
  return true;
}

double at(std::vector<double> ms, double fraction) {
  std::sort(ms.begin(), ms.end());
  return ms[static_cast<std::size_t>(static_cast<double>(ms.size() - 1) * fraction)];
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv;
  using namespace qiv::bench;
  if (argc < 4) {
    std::fprintf(stderr, "usage: counter_search_bench <data folder> <machine key file> <recorded calls file>...\n");
    return 2;
  }
  std::vector<RecordedCase> cases;
  for (int i = 3; i < argc; ++i) {
    auto read = read_recorded_cases(argv[i]);
    if (!read.ok()) fail(read.error());
    for (RecordedCase& c : read.value()) {
      if (!writes(c)) cases.push_back(std::move(c));
    }
  }

  auto db = std::make_shared<DbCell>();
  db->state = new_service_state(std::filesystem::absolute(argv[1]), {}, MachineId{});
  db->state.vault.sealer = MachineSealer(argv[2]);
  if (auto opened = open_database(db->state, std::nullopt); !opened.ok()) {
    fail("the store did not open (" + opened.error().code + "): " + opened.error().message);
  }
  if (!db->state.store_id) fail("the data folder holds no store");
  const std::string store_id = *db->state.store_id;
  const std::string add_counter =
      "INSERT OR IGNORE INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES ('" + kDeviceId +
      "', '" + store_id + "', 'Search counter', 'counter', 1, 1); "
      "INSERT OR REPLACE INTO device_credentials (device_id, secret_sha256, paired_at) VALUES ('" + kDeviceId + "', '" +
      device_secret_sha256(kSecret) + "', 1)";
  if (!exec_batch(db->state.connection->handle(), add_counter).ok()) fail("adding the counter");

  auto identity = lan_testing::make_test_identity();
  if (!identity.ok()) fail("identity: " + identity.error());
  auto hub = std::make_shared<HubHandler>("0.2.4", identity->cert_sha256, db, hub_clock(), nullptr);
  auto server = start_lan_server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0),
                                 identity->tls, hub);
  if (!server.ok()) fail("server: " + server.error().message());
  CounterConfig config{"127.0.0.1:" + std::to_string(server.value().port()), identity->cert_sha256, kDeviceId,
                       kSecret, store_id, "Bench Pharmacy", "Main PC", "Search counter", 1};
  auto link = open_counter_link(config, "0.2.4");
  if (!link.ok()) fail("link: " + link.error().message);
  if (auto hello = hello_main(**link); !hello.ok()) fail("hello: " + hello.error().message);

  std::printf("%-34s %7s %10s %10s %10s\n", "case (through a counter)", "runs", "p50 ms", "p95 ms", "target");
  for (const RecordedCase& c : cases) {
    std::string failure;
    if (!c.runs.empty()) search(**link, c.runs.front(), failure);  // warm-up
    std::vector<double> ms;
    for (const RecordedRun& run : c.runs) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!search(**link, run, failure)) break;
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const double target = target_p95_ms(c.name);
    if (!failure.empty() || ms.empty()) {
      std::printf("%-34s refused: %s\n", c.name.c_str(), failure.empty() ? "no reads" : failure.c_str());
      write_missing_figure("counter_search",
                           {"counter search", c.name + " through a counter, p95", 0, "ms", std::nullopt, "", target, false},
                           failure.empty() ? "no reads" : "refused: " + failure);
      continue;
    }
    const double p95 = at(ms, 0.95);
    std::printf("%-34s %7zu %10.3f %10.3f %10s\n", c.name.c_str(), ms.size(), at(ms, 0.5), p95,
                p95 <= target ? "met" : "NOT MET");
    write_figure("counter_search", {"counter search", c.name + " through a counter, p95", p95, "ms", std::nullopt, "",
                                    target, false});
    std::fflush(stdout);
  }
  return 0;
}
