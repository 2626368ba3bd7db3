// Benchmark of the main PC's TLS identity: making a new certificate and key (once per PC, at
// the first start of the hub), and building the TLS server configuration from it (at every
// start). Wall time per call; no target, the figure is reported.
//
//   hub_identity_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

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

BENCHMARK_MAIN();
