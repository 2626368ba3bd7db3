// Benchmark of the main PC's TLS identity: making a new certificate and key (once per PC, at
// the first start of the hub), and building the TLS server configuration from it (at every
// start). Wall time per call; no target, the figure is reported.
//
//   hub_identity_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/ratio_reporter.h"
#include "libs/lan/hub_tls_config.h"
#include "libs/lan/make_hub_certificate.h"

namespace qiv::bench {
namespace {

void MakeHubCertificate(benchmark::State& state) {
  for (auto _ : state) {
    auto made = make_hub_certificate({"SHOP-PC1"});
    if (!made.ok()) {
      state.SkipWithError(made.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(made.value().cert_der.data());
  }
}
BENCHMARK(MakeHubCertificate)->Unit(benchmark::kMillisecond);

void BuildHubTlsConfig(benchmark::State& state) {
  auto made = make_hub_certificate({"SHOP-PC1"});
  if (!made.ok()) {
    state.SkipWithError(made.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto config = build_hub_tls_config(made.value());
    if (!config.ok()) {
      state.SkipWithError(config.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(config.value().get());
  }
}
BENCHMARK(BuildHubTlsConfig)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // No pairs: the reporter keeps each case's time per call for the run's table.
  RatioReporter reporter({}, "", "");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto [name, figure] : {std::pair{"MakeHubCertificate", "a new certificate and key"},
                              std::pair{"BuildHubTlsConfig", "the TLS server configuration built"}}) {
    if (auto took = reporter.seconds(name)) {
      write_figure("hub_identity", {"LAN hub identity", figure, *took * 1e3, "ms", std::nullopt, "", std::nullopt, false});
    }
  }
  return 0;
}
