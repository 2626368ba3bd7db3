// Benchmark of the main PC's network announcement on the private mDNS responder
// (libs/lan/testing): the time from advertise_main to the first resolution of that service by a
// browse for its store, which is how long a counter that lost its main PC waits at best once the
// hub is back. Each round advertises a store not seen before, so nothing comes from a cache.
// Without root the private responder cannot run: the bench says so and skips.
//
//   discovery_bench   prints each round and the median, minimum and maximum
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "libs/lan/discovery/main_advertisement.h"
#include "libs/lan/discovery/main_pc_browse.h"
#include "libs/lan/testing/mdns_fixture.h"

int main() {
  using Clock = std::chrono::steady_clock;
  using qiv::lan_testing::MdnsFixture;
  const qiv::bench::BenchFigure figure{"LAN discovery", "advertise_main to the first resolution by a browse, median", 0,
                                       "ms", std::nullopt, "", std::nullopt, false};
  if (auto why = MdnsFixture::unavailable()) {
    std::printf("skipped: %s\n", why->c_str());
    qiv::bench::write_missing_figure("discovery", figure, "skipped: " + *why);
    return 0;
  }
  constexpr int kRounds = 7;
  std::vector<double> ms;
  try {
    MdnsFixture fixture;
    fixture.use_in_this_process();
    for (int round = 0; round < kRounds; ++round) {
      std::string store_id = "bench-store-" + std::to_string(round);
      auto began = Clock::now();
      auto ad = qiv::advertise_main(store_id, "Bench Pharmacy", "Front desk", "0.2.4",
                                    static_cast<std::uint16_t>(42000 + round));
      if (!ad.ok()) {
        std::fprintf(stderr, "discovery_bench: %s\n", ad.error().message.c_str());
        return 1;
      }
      auto found = qiv::browse_main_pcs(store_id, std::chrono::seconds(30));
      double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
      if (!found.ok() || found->empty()) {
        std::fprintf(stderr, "discovery_bench: round %d: the service was not found within 30 s\n", round);
        return 1;
      }
      ms.push_back(elapsed);
      std::printf("round %d: %.1f ms to %s\n", round, elapsed, found->front().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "discovery_bench: %s\n", e.what());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("advertise_main -> first resolution by a browse: median %.1f ms, min %.1f ms, max %.1f ms (%d rounds)\n",
              ms[ms.size() / 2], ms.front(), ms.back(), kRounds);
  qiv::bench::BenchFigure median = figure;
  median.value = ms[ms.size() / 2];
  qiv::bench::write_figure("discovery", median);
  return 0;
}
