// The p-quantile of latency samples by the nearest lower rank, as the benches print them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qiv::bench {

inline double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

}  // namespace qiv::bench
