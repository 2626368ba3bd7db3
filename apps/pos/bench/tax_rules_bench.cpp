// Benchmark of the tax rule book's native side:
//   install: install_tax_rules of a 1 MB signed book, signature check, order-keeping parse and
//            durable write included (target: at most 50 ms);
//   tick:    tax_rules_tick when no download is due, as the fiscal worker runs it every second
//            on an open store with a cloud login (target: the database mutex held at most 1 ms
//            at the 99th percentile; the whole call is timed, an upper bound of the hold).
//
//   tax_rules_bench [Google Benchmark flags]   wall time per call, then the tick's percentiles
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/ratio_reporter.h"
#include "libs/core/fiscal/tax_rules.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/store/app_meta.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/tools/test_maker.h"

namespace qiv::bench {
namespace {

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "tax_rules_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

struct Pc {
  std::filesystem::path root;
  DbState state;
  std::mutex mutex;

  Pc() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qiv-tax-rules-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) fail_check("temporary folder");
    root = tmpl;
    state = new_service_state(root / "data", test_maker::vendor_public_key(), MachineId{});
    state.vault.sealer = MachineSealer(root / "machine.key");
    if (!open_database(state, std::string("store-1")).ok()) fail_check("open_database");
    if (!testing::write_cloud_login(state, testing::cloud_login_for("store-1"))) fail_check("cloud login");
  }
  ~Pc() {
    state.connection.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Pc& pc() {
  static Pc instance;
  return instance;
}

// A book of about 1 MB: many rules, each with a few salt names.
std::string book_text() {
  std::string rules;
  for (int i = 0; rules.size() < 1'000'000; ++i) {
    if (!rules.empty()) rules += ',';
    rules += R"({"on":"salt","values":["salt-)" + std::to_string(i) + R"(-alpha","salt-)" + std::to_string(i) +
             R"(-beta"],"rate":)" + std::to_string(i % 25) + ".5}";
  }
  return R"({"version":7,"issued":"2026-12-01","rules":[)" + rules + "]}";
}

void BM_InstallOneMegabyteBook(benchmark::State& s) {
  const std::string text = test_maker::signed_text("QIVR1", book_text());
  // The store is opened (with its daily backup) before the clock runs, not in the first install.
  pc();
  for (auto _ : s) {
    auto installed = install_tax_rules(pc().state.data_dir, pc().state.vendor_key, text);
    if (!installed.ok()) fail_check("install: " + installed.error().message);
  }
  s.counters["signed_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_InstallOneMegabyteBook)->Unit(benchmark::kMillisecond);

class NeverDownload final : public TaxRulesDownload {
 public:
  Result<std::string, CloudError> fetch(CloudClient&, const DeviceCredentials&) override {
    fail_check("a tick that was not due downloaded");
  }
};

void BM_TickNotDue(benchmark::State& s) {
  CloudClient cloud(CloudConfig{"https://127.0.0.1:9", "anon"}, new_cloud_http_agent({.env = nullptr}));
  NeverDownload download;
  const std::int64_t now = 1'780'000'000'000;
  if (!set_app_meta(pc().state, kTaxRulesFetchedAtKey, std::to_string(now)).ok()) fail_check("fetched_at");
  for (auto _ : s) tax_rules_tick(pc().mutex, pc().state, cloud, now + 1000, download);
}
BENCHMARK(BM_TickNotDue)->Unit(benchmark::kMicrosecond);

// Prints the tick's percentiles; answers its p99 in microseconds.
double tick_percentiles() {
  CloudClient cloud(CloudConfig{"https://127.0.0.1:9", "anon"}, new_cloud_http_agent({.env = nullptr}));
  NeverDownload download;
  const std::int64_t now = 1'780'000'000'000;
  std::vector<double> us;
  for (int i = 0; i < 5000; ++i) {
    auto start = std::chrono::steady_clock::now();
    tax_rules_tick(pc().mutex, pc().state, cloud, now + 1000, download);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("tax_rules_tick not due, %zu calls: p50 %.1f us, p99 %.1f us, max %.1f us (target: p99 at most 1000 us)\n",
              us.size(), us[us.size() / 2], us[us.size() * 99 / 100], us.back());
  return us[us.size() * 99 / 100];
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  benchmark::Initialize(&argc, argv);
  // No pairs: the reporter keeps each case's time per call for the run's table.
  RatioReporter reporter({}, "", "");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tick_p99 = tick_percentiles();
  benchmark::Shutdown();
  if (auto install = reporter.seconds("BM_InstallOneMegabyteBook")) {
    write_figure("tax_rules", {"tax rules", "install of a 1 MB book", *install * 1e3, "ms", std::nullopt, "", 50, false});
  }
  write_figure("tax_rules", {"tax rules", "tick when not due, p99 (the mutex held at most)", tick_p99, "us", std::nullopt,
                             "", 1000, false});
  return 0;
}
