// Two Google Benchmark cases, ours and its baseline, measured in turn rather than one after the
// other: a busy machine's load moves within seconds, and a case timed while it is high would
// otherwise be set against one timed while it is low. Each sample is `calls` calls of one side,
// the two sides alternating and the first of each pair alternating too. Each case then reports
// the median of its own samples as its time per call (manual time, one iteration per sample, so
// the reporters read it as usual): a sample that met a burst of load moves a mean, not a median.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/pos/bench/percentile.h"

namespace qiv::bench {

struct PairedCase {
  std::string ours;      // the cases' names
  std::string baseline;
  int samples;           // per side
  int calls;             // per sample
  std::function<void()> ours_call;
  std::function<void()> baseline_call;
};

inline void register_paired_cases(PairedCase c) {
  struct Times {
    std::vector<double> ours;  // seconds per call
    std::vector<double> baseline;
  };
  auto spec = std::make_shared<PairedCase>(std::move(c));
  auto times = std::make_shared<std::optional<Times>>();
  // Both sides' samples, taken when the first of the two cases runs.
  auto measured = [spec, times]() -> const Times& {
    if (!*times) {
      Times t;
      auto sample = [&spec](const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < spec->calls; ++i) call();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / spec->calls;
      };
      for (int i = 0; i < spec->samples; ++i) {
        if (i % 2 == 0) {
          t.ours.push_back(sample(spec->ours_call));
          t.baseline.push_back(sample(spec->baseline_call));
        } else {
          t.baseline.push_back(sample(spec->baseline_call));
          t.ours.push_back(sample(spec->ours_call));
        }
      }
      *times = std::move(t);
    }
    return **times;
  };
  auto reg = [&spec, measured](const std::string& name, bool ours) {
    benchmark::RegisterBenchmark(name.c_str(), [measured, ours](benchmark::State& st) {
      const double median = percentile(ours ? measured().ours : measured().baseline, 0.5);
      for (auto _ : st) st.SetIterationTime(median);
    })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(spec->samples);
  };
  reg(spec->ours, true);
  reg(spec->baseline, false);
}

}  // namespace qiv::bench
